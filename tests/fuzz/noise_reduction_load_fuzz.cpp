// Fuzzes the "ZEL_NoiseReduction" filter's scene load through both state
// encodings.
#include "filters/noise_reduction/nr_filter.h"
#include "module/filter_servers.h"
#include "tests/fuzz/filter_load_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  zelfuzz::filter_setup(nr_handler_activate, [](void *instance) {
    auto *f = static_cast<NoiseReductionFilter *>(instance);
    f->useSmoothAngle = 0;
    f->reductionType = kNr5x5;
    f->reductionPercent = 0.375;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelfuzz::plugin_state_input(zelfuzz::kFilter, data, size);
  return 0;
}
