// Fuzzes the "ZEL_BufferRecover" filter's scene load through both state
// encodings.
#include "filters/buffer_recover/br_filter.h"
#include "module/filter_servers.h"
#include "tests/fuzz/filter_load_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  zelfuzz::filter_setup(br_handler_activate, [](void *instance) {
    static_cast<BufferRecoverFilter *>(instance)->version = 99;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelfuzz::plugin_state_input(zelfuzz::kFilter, data, size);
  return 0;
}
