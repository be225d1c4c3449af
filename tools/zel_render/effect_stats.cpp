/*
 * Prints one line of ray counts and seconds per effect, summing the rays on the way to find those
 * that belong to no effect.
 */
#include "tools/zel_render/effect_stats.h"

#include <cstdio>

void print_effects(const char *what, const refhost::RenderCounters &c, double filter_seconds) {
  static const char *const kNames[HOST_EFFECT_COUNT] = {
      "direct", "caustics", "radiosity", "object light", "inside diffuse", "reflection", "refraction"};
  uint64_t by_effect = 0;
  std::printf("%s by effect (rays, thread seconds):", what);
  for (int e = 0; e < HOST_EFFECT_COUNT; ++e) {
    by_effect += c.effect_rays[e];
    std::printf(" %s %llu %.3f s,", kNames[e], static_cast<unsigned long long>(c.effect_rays[e]),
                c.effect_seconds[e]);
  }
  // The counts are unsigned: 100 rays with 70 by effect leave 30, and a larger sum gives 0 instead
  // of wrapping.
  const uint64_t other = c.rays > by_effect ? c.rays - by_effect : 0;
  std::printf(" other %llu; filters %.3f s\n", static_cast<unsigned long long>(other), filter_seconds);
}
