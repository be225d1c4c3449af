#include "shader/core/shader_random.h"

#include <cmath>

ShaderRandom &shader_random_thread() {
  thread_local ShaderRandom random = {1u};
  return random;
}

int shader_rand() { return shader_random_next(shader_random_thread()); }

double shader_rand_unit() { return shader_rand() / 32767.0; }

void shader_srand(uint32_t seed) { shader_random_seed(shader_random_thread(), seed); }

uint32_t shader_random_point_seed(const double oPos[3]) {
  const double s = oPos[0] + oPos[1] + oPos[2];
  if (!std::isfinite(s)) return 0u;
  const double frac = s - std::trunc(s);
  // frac lies in (-1, 1); the seed keeps the bits of its signed scaled value.
  return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(frac * 10000000.0)));
}
