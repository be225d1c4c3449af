// The two powers that weigh every neighbour of the noise-reduction filter,
// computed in double without library calls: the normal factor
// x ^ (5r + 10) and the colour factor 2 ^ x for x <= 0 (4 ^ -e is 2 ^ -2e).
//
// Both are rounded to single precision by their caller, so they need only
// be far more accurate than a float: the power multiplies out a fixed chain
// of squarings (a few double roundings), and 2 ^ x is a power of two times
// a degree-12 polynomial, within a few parts in 1e16 of the exact value. Against the library's exp2 the rounded float
// differs only when the exact value lies that close to a float rounding
// boundary.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// x ^ (5r + 10) for the reduction types r = 0 to 3.
inline double nr_normal_power(double x, int r) {
  const double x2 = x * x, x4 = x2 * x2, x5 = x4 * x, x10 = x5 * x5;
  switch (r) {
    case 0: return x10;
    case 1: return x10 * x5;
    case 2: return x10 * x10;
    default: return x10 * x10 * x5;
  }
}

// A stored normal component as a float: n / 10000 in single precision,
// from a table of every int16 value (the same division, done once).
struct NrNormalTable {
  float v[65536];
  NrNormalTable() {
    for (int i = 0; i < 65536; ++i) v[i] = static_cast<float>(i - 32768) / 10000.0f;
  }
};
inline float nr_normal_unit(int16_t n) {
  static const NrNormalTable table;
  return table.v[n + 32768];
}

// 2 ^ x for x <= 0; 0 below -152, where every float rounds to zero anyway.
// x = n + f with n the nearest integer (found by adding 1.5 * 2^52, which
// leaves n in the low bits) and |f| <= 1/2; 2 ^ f = e ^ (f ln 2) to degree
// 12, whose next term is below 2e-16. The operations are branch-free so
// that a loop over many neighbours can be vectorised.
inline double nr_exp2_nonpositive(double x) {
  x = x < -152.0 ? -152.0 : x > 0.0 ? 0.0 : x;
  const double shifter = 6755399441055744.0;  // 1.5 * 2^52
  const double shifted = x + shifter;
  const double n = shifted - shifter;         // x rounded to an integer
  const double y = (x - n) * 0.69314718055994530942;
  double p = 1.0 / 479001600.0;               // 1 / 12!
  p = p * y + 1.0 / 39916800.0;
  p = p * y + 1.0 / 3628800.0;
  p = p * y + 1.0 / 362880.0;
  p = p * y + 1.0 / 40320.0;
  p = p * y + 1.0 / 5040.0;
  p = p * y + 1.0 / 720.0;
  p = p * y + 1.0 / 120.0;
  p = p * y + 1.0 / 24.0;
  p = p * y + 1.0 / 6.0;
  p = p * y + 0.5;
  p = p * y + 1.0;
  p = p * y + 1.0;
  // 2 ^ n from the integer in the low bits of `shifted` (n >= -152).
  const int64_t ni = static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) -
                                          std::bit_cast<uint64_t>(shifter));
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(ni + 1023) << 52);
  const double r = p * scale;
  return x <= -152.0 ? 0.0 : r;
}
