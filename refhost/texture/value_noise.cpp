/*
 * Computes value noise by blending hashed values at the eight corners of the unit cell around a
 * point. value_noise splits each coordinate into cell index and fraction, lattice hashes the
 * corners, and smooth and mix interpolate along x, then y, then z.
 */
#include "refhost/texture/value_noise.h"

#include <cmath>
#include <cstdint>

namespace refhost {
namespace {

// Lattice value in [0, 1] from an integer hash of the cell corner.
double lattice(int64_t x, int64_t y, int64_t z) {
  // Unsigned arithmetic makes negative cell indices and overflowing products wrap in a defined
  // way.
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
               static_cast<uint64_t>(z) * 0x165667B19E3779F9ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  // The top 53 bits fit a double exactly, so the result is at least 0 and below 1.
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53);
}

// The slope is 0 at t = 0 and t = 1, which hides creases between cells; t = 0.25 gives 0.15625.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
double mix(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

double value_noise(double x, double y, double z) {
  // Far out (or not finite) the lattice index would not fit an integer.
  constexpr double kFar = 1e15;
  // Written as a negated "less than" so that NaN, which fails every comparison, also returns 0.
  if (!(std::fabs(x) < kFar && std::fabs(y) < kFar && std::fabs(z) < kFar)) return 0.0;
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy),
             iz = static_cast<int64_t>(fz);
  const double tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
  double plane[2];
  for (int dz = 0; dz < 2; ++dz) {
    const double a = mix(lattice(ix, iy, iz + dz), lattice(ix + 1, iy, iz + dz), tx);
    const double b = mix(lattice(ix, iy + 1, iz + dz), lattice(ix + 1, iy + 1, iz + dz), tx);
    plane[dz] = mix(a, b, ty);
  }
  return mix(plane[0], plane[1], tz);
}

}  // namespace refhost
