// Small modules for the loader's tests, one per compile definition: three
// with a damaged descriptor (synchronisation word, version, machine type),
// one without a descriptor, and a sound one that counts its start, stop and
// activate calls so the tests can see how the loader drives a module.
#include <cstdint>

#include "host/module_descriptor.h"

namespace {

int start_calls = 0;
int stop_calls = 0;
void *stop_token = nullptr;
int activate_calls = 0;
int last_version = 0;
HostGlobalFunc last_global = nullptr;
void *last_local = nullptr;
void *last_server_data = nullptr;

[[maybe_unused]] void *test_start() {
  ++start_calls;
  return reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x5EED));
}

[[maybe_unused]] void test_stop(void *serverData) {
  ++stop_calls;
  stop_token = serverData;
}

int test_activate(int version, HostGlobalFunc global, void *local, void *serverData) {
  ++activate_calls;
  last_version = version;
  last_global = global;
  last_local = local;
  last_server_data = serverData;
  return version == HOST_SERVER_VERSION ? HOST_AFUNC_OK : HOST_AFUNC_BADVERSION;
}

// Answers as a handler whose required service is missing.
int refusing_activate(int, HostGlobalFunc, void *, void *) { return HOST_AFUNC_BADGLOBAL; }

const HostServerRecord servers[] = {
    {HOST_CLASS_SHADER_HANDLER, "TestShader", test_activate, nullptr},
    {HOST_CLASS_PIXELFILTER_HANDLER, "TestFilter", test_activate, nullptr},
    {HOST_CLASS_CUSTOMOBJ_HANDLER, "TestRefuses", refusing_activate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

#if defined(ZEL_TEST_MODULE_BAD_SYNC)
constexpr uint32_t kSync = 0x19941204u, kVersion = HOST_MODULE_VERSION, kMachine = HOST_MODULE_MACHINE;
#elif defined(ZEL_TEST_MODULE_BAD_VERSION)
constexpr uint32_t kSync = HOST_MODULE_SYNC, kVersion = 2, kMachine = HOST_MODULE_MACHINE;
#elif defined(ZEL_TEST_MODULE_BAD_MACHINE)
constexpr uint32_t kSync = HOST_MODULE_SYNC, kVersion = HOST_MODULE_VERSION, kMachine = 0x200;
#else
constexpr uint32_t kSync = HOST_MODULE_SYNC, kVersion = HOST_MODULE_VERSION,
                   kMachine = HOST_MODULE_MACHINE;
#endif

}  // namespace

extern "C" {

#if !defined(ZEL_TEST_MODULE_NO_DESCRIPTOR)
__attribute__((visibility("default")))
HostModuleDescriptor _mod_descrip = {kSync, kVersion, kMachine, test_start, test_stop, servers};
#endif

// What the counting module saw, for the tests (found with dlsym).
struct TestModuleCalls {
  int start_calls, stop_calls, activate_calls, last_version;
  void *stop_token;
  HostGlobalFunc last_global;
  void *last_local, *last_server_data;
};

__attribute__((visibility("default"))) TestModuleCalls test_module_calls() {
  return {start_calls, stop_calls,  activate_calls, last_version,
          stop_token,  last_global, last_local,     last_server_data};
}
}
