// The colour factor 4 ^ -e of the noise-reduction filter without a call to
// exp2 per tap, giving the very float that float(exp2(-2e)) in double gives.
//
// For single-precision e, -2e is exact in double; 2 ^ -2e is formed as
// 2 ^ n times a degree-10 polynomial of 2 ^ f (n the nearest integer,
// |f| <= 1/2), the Chebyshev fit of 2 ^ f on [-1/2, 1/2], within 2.2e-16
// of it; with its coefficients' and its evaluation's roundings the
// relative error stays below 1e-15. exp2 itself is within 2 ulp of the true value, so both
// double results lie in y (1 +- kNrFactorSlack); where that whole interval
// rounds to one float, the float is the one exp2's result rounds to too.
// Otherwise (28 of the 1.1e9 floats e in [0, 80], and inf and NaN) the
// factor is left for exp2 to settle: `exact` comes back false.
//
// Straight-line code on plain values, so that loops over arrays of e
// vectorise.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

constexpr double kNrFactorSlack = 4e-15;

// The fit's coefficients, constant term first.
constexpr double kNrExp2Poly[11] = {
    1.0,
    0.69314718055995,
    0.24022650695910097,
    0.05550410866444772,
    0.009618129107606888,
    0.0013333558230164974,
    0.0001540353044173605,
    1.5252657260200837e-05,
    1.321544258792169e-06,
    1.0208690299958306e-07,
    7.072585949269223e-09,
};

// The factor of one e; `exact` false when exp2 must settle it.
[[gnu::always_inline]] inline float nr_colour_factor_fast(float e, bool &exact) {
  // Finite colours keep e below 290 (logs of floats past the 0.001 floor
  // differ by less than 96), so 2 ^ n stays a normal double; anything
  // else (inf, NaN) is left to exp2.
  const double x = -2.0 * static_cast<double>(e);
  // Rounding to the nearest integer by the 1.5 * 2^52 shift: t's low
  // mantissa bits hold n in two's complement.
  constexpr double kShift = 6755399441055744.0;
  const double t = x + kShift;
  const double f = x - (t - kShift);
  const uint64_t n_bits = std::bit_cast<uint64_t>(t);
  const double scale = std::bit_cast<double>((n_bits + 1023u) << 52);
  const double *c = kNrExp2Poly;
  double p = c[10];
  p = p * f + c[9];
  p = p * f + c[8];
  p = p * f + c[7];
  p = p * f + c[6];
  p = p * f + c[5];
  p = p * f + c[4];
  p = p * f + c[3];
  p = p * f + c[2];
  p = p * f + c[1];
  p = p * f + c[0];
  const double y = p * scale;
  const float lo = static_cast<float>(y - y * kNrFactorSlack);
  const float hi = static_cast<float>(y + y * kNrFactorSlack);
  exact = (lo == hi) & (x > -1000.0);
  return lo;
}

// What the filter has always computed: float(exp2(-2e)) in double.
inline float nr_colour_factor_exp2(float e) {
  return static_cast<float>(std::exp2(-2.0 * static_cast<double>(e)));
}
