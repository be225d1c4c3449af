#include "shader/core/shader_random.h"

#include <cmath>
#include <cstring>

ShaderRandom &shader_random_thread() {
  thread_local ShaderRandom random = {1u};
  return random;
}

int shader_rand() { return shader_random_next(shader_random_thread()); }

double shader_rand_unit() { return shader_rand() / 32767.0; }

void shader_srand(uint32_t seed) { shader_random_seed(shader_random_thread(), seed); }

namespace {

// The finaliser of the 64-bit "splitmix" generator: every input bit reaches
// every output bit.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t shader_random_point_seed(const double oPos[3]) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(oPos[i])) return 0u;
    // -0 and +0 are one point: adding 0 turns the first into the second.
    const double v = oPos[i] + 0.0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = mix64(h ^ bits) + 0x9E3779B97F4A7C15ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}
