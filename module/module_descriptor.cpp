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

// The record is plain writable data: a const one would get internal
// linkage in C++ and land in read-only memory. It is the module's only
// export: dllexport on Windows (the 32-bit export name stays undecorated,
// `_mod_descrip`), default visibility elsewhere.
#if defined(_WIN32)
#define ZEL_MODULE_EXPORT __declspec(dllexport)
#else
#define ZEL_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
ZEL_MODULE_EXPORT HostModuleDescriptor _mod_descrip = {
    HOST_MODULE_SYNC, HOST_MODULE_VERSION, HOST_MODULE_MACHINE,
    module_start,     module_stop,         zel_server_table,
};
}
