/*
 * Turns a pinhole direction into a camera ray that leaves a point of the lens. The image position
 * is hashed into two numbers, which are mapped to the unit disc, scaled by the lens radius and
 * laid along the camera's right and up axes. No random state is kept, so a ray depends only on its
 * arguments and the context.
 */
#include "refhost/render/camera_lens.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "refhost/render/render_context.h"

namespace refhost {

namespace {

uint64_t mix(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Dropping 11 bits leaves 53, which a double holds exactly, so the result cannot round up to 1.
double unit_of(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace

void lens_disc_point(double u, double v, double &x, double &y) {
  // Concentric mapping: squares to rings, so the strata stay compact.
  const double a = 2.0 * u - 1.0, b = 2.0 * v - 1.0;
  constexpr double kQuarterPi = 0.78539816339744830962;
  // At the centre the ratio below would be 0 / 0.
  if (a == 0.0 && b == 0.0) {
    x = y = 0.0;
    return;
  }
  double r, phi;
  // Dividing by the larger coordinate keeps the ratio within -1 to 1. The radius keeps its sign,
  // which picks the side: u = 0.25, v = 0.5 gives a = -0.5, b = 0, so r = -0.5, phi = 0 and the
  // point (-0.5, 0).
  if (std::fabs(a) > std::fabs(b)) {
    r = a;
    phi = kQuarterPi * (b / a);
  } else {
    r = b;
    phi = 2.0 * kQuarterPi - kQuarterPi * (a / b);
  }
  x = r * std::cos(phi);
  y = r * std::sin(phi);
}

void camera_lens_ray(const RenderContext &ctx, double px, double py, const double pinhole[3],
                     double origin[3], double dir[3]) {
  double len = std::sqrt(pinhole[0] * pinhole[0] + pinhole[1] * pinhole[1] + pinhole[2] * pinhole[2]);
  // The tests are negated so that a NaN setting also takes the pinhole path.
  if (!(ctx.lens_radius > 0.0) || !(ctx.focal_distance > 0.0) || !(len > 0.0)) {
    for (int c = 0; c < 3; ++c) origin[c] = ctx.eye[c], dir[c] = pinhole[c] / len;
    return;
  }
  // One coordinate is mixed before the XOR; with the raw bits, every position where px equals py
  // would give the same hash.
  const uint64_t h = mix(std::bit_cast<uint64_t>(px) ^ mix(std::bit_cast<uint64_t>(py)));
  double lx, ly;
  lens_disc_point(unit_of(h), unit_of(mix(h)), lx, ly);
  lx *= ctx.lens_radius;
  ly *= ctx.lens_radius;
  double to[3];
  for (int c = 0; c < 3; ++c) {
    origin[c] = ctx.eye[c] + lx * ctx.right[c] + ly * ctx.up[c];
    // The pinhole ray meets the plane of focus at depth focal_distance.
    to[c] = ctx.eye[c] + ctx.focal_distance * pinhole[c] - origin[c];
  }
  double l = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
  for (int c = 0; c < 3; ++c) dir[c] = to[c] / l;
}

}  // namespace refhost
