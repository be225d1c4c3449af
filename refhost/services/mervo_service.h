// Stand-in for "ZEL_Mervo_Service", the attenuation service of a sibling
// plug-in. Off by default (`active` answers 0, as when the sibling is
// installed but idle); tests switch it on with a factor and read back the
// arguments of the most recent attenuate calls. Removing the service from
// the registry stands for the sibling being absent.
#pragma once

#include <cstdint>
#include <vector>

#include "host/scene_objects.h"

namespace refhost {

struct MervoCall {
  const void *record = nullptr;  // the shading record of the point
  double time = 0.0;
  const double *position = nullptr;
  const double *reference = nullptr;
  double positionValue[3] = {0, 0, 0};   // what the pointers held (0 if null)
  double referenceValue[3] = {0, 0, 0};
  double distance = 0.0;
};

HostMervoService *mervo_service_record();
// On: `active` answers 1 and attenuate writes `factor`. Off: `active`
// answers 0 and attenuate writes (1, 1, 1).
void mervo_set_active(bool on, const double factor[3] = nullptr);
// The most recent attenuate calls, oldest first (at most kMervoKeptCalls).
constexpr std::size_t kMervoKeptCalls = 1024;
std::vector<MervoCall> mervo_calls();
long long mervo_call_count();  // every attenuate call since the last reset
long long mervo_active_queries();
void mervo_reset();  // off, factor (1, 1, 1), calls forgotten

}  // namespace refhost
