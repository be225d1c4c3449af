/*
 * Plays an attenuation service whose switch and factor are set from outside, and logs what it is
 * asked. Attenuate calls go into a bounded queue and a separate running count, while queries of
 * the switch are only counted.
 */
#include "refhost/services/mervo_service.h"

#include <deque>
#include <mutex>

namespace refhost {

namespace {

// Called from render threads: one lock guards the switch, the factor and
// the kept calls.
std::mutex mervo_mutex;
bool mervo_on = false;
double mervo_factor[3] = {1.0, 1.0, 1.0};
std::deque<MervoCall> kept;
long long call_count = 0;
long long active_queries = 0;

int mervo_active() {
  std::lock_guard lock(mervo_mutex);
  ++active_queries;
  return mervo_on ? 1 : 0;
}

void mervo_attenuate(const void *record, double time, const double *position,
                     const double *reference, double distance, double factor[3]) {
  MervoCall call;
  call.record = record;
  call.time = time;
  call.position = position;
  call.reference = reference;
  call.distance = distance;
  // The values are copied during the call because the caller's arrays may change or vanish
  // afterwards; the logged pointers serve only for identity. This needs no lock, as `call` is
  // local.
  for (int k = 0; k < 3; ++k) {
    call.positionValue[k] = position ? position[k] : 0.0;
    call.referenceValue[k] = reference ? reference[k] : 0.0;
  }
  std::lock_guard lock(mervo_mutex);
  ++call_count;
  kept.push_back(call);
  // The 1025th call pushes out the first, while call_count goes on to 1025.
  if (kept.size() > kMervoKeptCalls) kept.pop_front();
  // A call with no output array is still logged and counted.
  if (!factor) return;
  for (int k = 0; k < 3; ++k) factor[k] = mervo_on ? mervo_factor[k] : 1.0;
}

}  // namespace

HostMervoService *mervo_service_record() {
  static HostMervoService record{mervo_active, mervo_attenuate};
  return &record;
}

void mervo_set_active(bool on, const double factor[3]) {
  std::lock_guard lock(mervo_mutex);
  mervo_on = on;
  // Without a factor the earlier one stays in force, even across switching off and on.
  if (factor)
    for (int k = 0; k < 3; ++k) mervo_factor[k] = factor[k];
}

std::vector<MervoCall> mervo_calls() {
  std::lock_guard lock(mervo_mutex);
  return {kept.begin(), kept.end()};
}

long long mervo_call_count() {
  std::lock_guard lock(mervo_mutex);
  return call_count;
}

long long mervo_active_queries() {
  std::lock_guard lock(mervo_mutex);
  return active_queries;
}

void mervo_reset() {
  std::lock_guard lock(mervo_mutex);
  mervo_on = false;
  for (double &f : mervo_factor) f = 1.0;
  kept.clear();
  call_count = 0;
  active_queries = 0;
}

}  // namespace refhost
