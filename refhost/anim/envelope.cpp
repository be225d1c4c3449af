/*
 * Evaluates and edits one channel, which is either a constant or a sorted list of keys. Evaluation
 * searches that list by bisection, so each insertion goes through set_key, which keeps the times
 * ascending and distinct.
 */
#include "refhost/anim/envelope.h"

#include <algorithm>

namespace refhost {

double Envelope::value(HostTime time) const {
  if (keys_.empty()) return constant_;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The first key after `time`; its predecessor starts the span.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](HostTime t, const EnvelopeKey &k) { return t < k.time; });
  const EnvelopeKey &a = *(next - 1);
  const EnvelopeKey &b = *next;
  if (a.stepped) return a.value;
  // With keys of value 10 at time 1 and value 20 at time 3, time 1.5 gives f = 0.25 and a result
  // of 12.5.
  const double f = (time - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * f;
}

void Envelope::set_constant(double value) {
  constant_ = value;
  keys_.clear();
}

void Envelope::set_key(HostTime time, double value, bool stepped) {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), time,
                             [](const EnvelopeKey &k, HostTime t) { return k.time < t; });
  // The search found the first key not earlier than time, so inserting at that spot keeps the
  // order.
  if (it != keys_.end() && it->time == time) {
    it->value = value;
    it->stepped = stepped;
    return;
  }
  keys_.insert(it, EnvelopeKey{time, value, stepped});
}

void Envelope::set_keys(std::vector<EnvelopeKey> keys) {
  keys_.clear();
  for (const EnvelopeKey &k : keys) set_key(k.time, k.value, k.stepped);
}

}  // namespace refhost
