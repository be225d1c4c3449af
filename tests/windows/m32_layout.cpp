// The module's 32-bit records, checked on Linux with g++ -m32: built with
// all module sources linked in (tests/windows/check_m32.sh), it pins the
// layouts the host reads (descriptor 24 bytes with the server table at
// offset 20, server records of 16 bytes) and walks the linked-in
// descriptor with the same checks as the Windows loader.
#include <cstddef>
#include <cstdio>

#include "host/module_descriptor.h"
#include "tests/windows/descriptor_walk.h"

static_assert(sizeof(void *) == 4, "build this check with -m32");
static_assert(sizeof(HostModuleDescriptor) == 24, "descriptor is 24 bytes");
static_assert(offsetof(HostModuleDescriptor, sync) == 0);
static_assert(offsetof(HostModuleDescriptor, version) == 4);
static_assert(offsetof(HostModuleDescriptor, machine) == 8);
static_assert(offsetof(HostModuleDescriptor, start) == 12);
static_assert(offsetof(HostModuleDescriptor, shutdown) == 16);
static_assert(offsetof(HostModuleDescriptor, servers) == 20, "server table at offset 20");
static_assert(sizeof(HostServerRecord) == 16, "server record is 16 bytes");
static_assert(offsetof(HostServerRecord, activate) == 8);
static_assert(offsetof(HostServerRecord, tags) == 12);

extern "C" HostModuleDescriptor _mod_descrip;

int main() {
  // Unbuffered, so the lines before a crash inside the module survive.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int n = descriptor_walk("m32-layout", &_mod_descrip);
  if (n < 0) return 1;
  std::printf("m32-layout: OK %d servers\n", n);
  return 0;
}
