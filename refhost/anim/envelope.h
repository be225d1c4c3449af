// One animated channel: a constant value, or keys in time order.
//
// Without keys the channel gives its constant value at every time. With
// keys it interpolates linearly between neighbouring keys; a stepped key
// holds its value until the next key. Before the first key the first key's
// value holds, after the last key the last key's value.
#pragma once

#include <vector>

#include "host/host_types.h"

namespace refhost {

struct EnvelopeKey {
  HostTime time = 0.0;
  double value = 0.0;
  bool stepped = false;  // hold this value until the next key
};

class Envelope {
 public:
  Envelope() = default;
  explicit Envelope(double constant) : constant_(constant) {}

  double value(HostTime time) const;
  // The constant value; setting it removes every key.
  double constant() const { return constant_; }
  void set_constant(double value);
  // Adds a key, replacing one at the same time.
  void set_key(HostTime time, double value, bool stepped);
  void clear_keys() { keys_.clear(); }
  bool animated() const { return !keys_.empty(); }
  const std::vector<EnvelopeKey> &keys() const { return keys_; }
  // Replaces the keys (sorted here by time; the last of equal times wins).
  void set_keys(std::vector<EnvelopeKey> keys);

  bool operator==(const Envelope &) const = default;

 private:
  double constant_ = 0.0;
  std::vector<EnvelopeKey> keys_;  // ascending time, no two equal
};

}  // namespace refhost
