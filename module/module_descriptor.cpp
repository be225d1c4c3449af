// The exported module descriptor and the server table.
//
// The host reads `_mod_descrip`, checks its synchronisation word, version
// and machine type, calls the start function once and then each server's
// activate function whenever it needs that server's class.
#include "host/module_descriptor.h"

#include "module/server_table.h"

namespace {

// Start hands back a constant non-null token that the host passes to every
// activate call; nothing is allocated.
void *module_start() noexcept { return reinterpret_cast<void *>(4); }

void module_stop(void * /*serverData*/) noexcept {}

}  // namespace

extern "C" {
__attribute__((visibility("default")))
#if defined(_WIN32)
__declspec(dllexport)
#endif
HostModuleDescriptor _mod_descrip = {
    HOST_MODULE_SYNC, HOST_MODULE_VERSION, HOST_MODULE_MACHINE,
    module_start,     module_stop,         zel_server_table,
};
}
