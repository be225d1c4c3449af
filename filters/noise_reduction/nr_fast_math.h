// The two powers that weigh every neighbour of the noise-reduction filter,
// computed in double without library calls: the normal factor
// x ^ (5r + 10) and the colour factor 2 ^ x for x <= 0 (4 ^ -e is 2 ^ -2e).
//
// Both are rounded to single precision by their caller, so they need only
// be far more accurate than a float: the power multiplies out a fixed chain
// of squarings (a few double roundings), and 2 ^ x is a power of two times
// a table entry times a degree-5 polynomial, within a few parts in 1e16 of
// the exact value. Against the library's exp2 the rounded float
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

// 2 ^ (j / 64), j = 0 to 63, correctly rounded.
inline constexpr double kNrExp2Table[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// 2 ^ x for x <= 0; 0 below -152, where every float rounds to zero anyway.
// 64 x = 64 n + j + f with j = 0 to 63 and |f| <= 1/2, found by adding
// 1.5 * 2^52 (which leaves the nearest integer in the low bits); then
// 2 ^ x = 2 ^ n * 2 ^ (j / 64) * e ^ (f ln 2 / 64), the last to degree 5
// (the next term is below 2e-16), evaluated as a shallow tree because the
// latency of this chain is what a neighbour costs.
inline double nr_exp2_nonpositive(double x) {
  x = x < -152.0 ? -152.0 : x > 0.0 ? 0.0 : x;
  const double t = x * 64.0;                  // exact
  const double shifter = 6755399441055744.0;  // 1.5 * 2^52
  const double shifted = t + shifter;
  const double rounded = shifted - shifter;   // t rounded to an integer
  const double y = (t - rounded) * (0.69314718055994530942 / 64.0);
  const double y2 = y * y;
  const double p = (1.0 + y) + y2 * ((0.5 + y * (1.0 / 6.0)) + y2 * (1.0 / 24.0 + y * (1.0 / 120.0)));
  const int64_t k = static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) -
                                         std::bit_cast<uint64_t>(shifter));  // -9728 to 0
  const double scale = std::bit_cast<double>(static_cast<uint64_t>((k >> 6) + 1023) << 52);
  const double r = kNrExp2Table[k & 63] * p * scale;
  return x <= -152.0 ? 0.0 : r;
}
