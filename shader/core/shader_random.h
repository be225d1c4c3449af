// The shader's random numbers: 0 to 32767, one generator per render thread.
//
// Every shading sample reseeds the generator of its thread from the point's
// object-space position, so the sampling noise of a static object repeats
// from frame to frame, and a render is identical whatever the number of
// threads (a process-wide generator would hand each thread numbers in the
// order the scheduler happened to interleave them).
#pragma once

#include <cstdint>

struct ShaderRandom {
  uint32_t state;
};

// The generator of the calling thread.
ShaderRandom &shader_random_thread();

// Classic linear congruential step; bits 16 to 30 of the state.
inline int shader_random_next(ShaderRandom &r) {
  r.state = r.state * 214013u + 2531011u;
  return static_cast<int>((r.state >> 16) & 0x7FFFu);
}

inline void shader_random_seed(ShaderRandom &r, uint32_t seed) { r.state = seed; }

// Draw from the calling thread's generator.
int shader_rand();
// A uniform number in [0, 1]: rand / 32767.
double shader_rand_unit();
void shader_srand(uint32_t seed);

// Seed of a shading sample: a hash of all three object-space coordinates
// (their exact values), so the same point draws the same numbers in every
// frame and on every thread while neighbouring points, on whatever plane,
// draw unrelated ones. A point with a coordinate that is not finite gets 0.
uint32_t shader_random_point_seed(const double oPos[3]);
