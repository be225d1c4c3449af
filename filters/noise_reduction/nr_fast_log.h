// ln max(v, 0.001) of a colour component without a call to log per cell,
// close enough to log's own double that the noise-reduction filter can
// tell when the single-precision sum of log differences it forms from it
// is the one log's values give.
//
// v = 2^k m with m in [sqrt(1/2), sqrt(2)) taken from the float's bits;
// ln m = 2 atanh(s), s = (m - 1) / (m + 1) (both exact for a float m),
// |s| < 0.172, as the odd series to s^19, whose truncation stays below
// 1e-17 of the result; ln 2 is split so that k ln 2 is exact in its high
// part. With the division, the series' and the sums' roundings the
// result lies within 2^-50 |ln v| of the true logarithm (the test holds
// it to that against a wider log), and log's within an ulp, 2^-52 |ln v|:
// the two differ by at most 0.625 kNrLogSlack |ln v|, which leaves room
// for the sums' own roundings in nr_log_sum_settled.
//
// Only for finite v: an infinite or NaN component is left to log (the
// cell reader does so). Straight-line code on plain values, so that the
// loop over a row's components vectorises.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

constexpr double kNrLogSlack = 0x1p-49;

// ln 0.001, the floor's logarithm, as log gives it.
inline double nr_log_floor() {
  static const double ln_floor = std::log(0.001);
  return ln_floor;
}

[[gnu::always_inline]] inline double nr_log_fast(float v, double ln_floor) {
  // Formed for every v (a floored one gives a value that is not used);
  // the floor is chosen by a bit mask, which leaves the loop branch-free.
  const uint64_t keep = static_cast<uint64_t>(0) - static_cast<uint64_t>(!(static_cast<double>(v) < 0.001));
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  // m's mantissa above sqrt(2)'s: the half of it, one more power of two.
  const uint32_t fold = (bits & 0x7FFFFFu) > 0x3504F3u;
  const int32_t k = static_cast<int32_t>(bits >> 23) - 127 + static_cast<int32_t>(fold);
  const float mf = std::bit_cast<float>(((bits & 0x7FFFFFu) | 0x3F800000u) - (fold << 23));
  const double m = mf;
  const double s = (m - 1.0) / (m + 1.0);
  const double z = s * s;
  double p = 1.0 / 19;
  p = p * z + 1.0 / 17;
  p = p * z + 1.0 / 15;
  p = p * z + 1.0 / 13;
  p = p * z + 1.0 / 11;
  p = p * z + 1.0 / 9;
  p = p * z + 1.0 / 7;
  p = p * z + 1.0 / 5;
  p = p * z + 1.0 / 3;
  p = p * z + 1.0;
  const double ln_m = 2.0 * s * p;
  // ln 2 = kLn2Hi + kLn2Lo to 1e-28, kLn2Hi with its low 16 bits clear.
  constexpr double kLn2Hi = 0x1.62e42fefa0000p-1, kLn2Lo = 0x1.cf79abc9e3b3ap-40;
  const double kd = static_cast<double>(k);
  const double ln = kd * kLn2Hi + (kd * kLn2Lo + ln_m);
  const uint64_t chosen = (std::bit_cast<uint64_t>(ln) & keep) | (std::bit_cast<uint64_t>(ln_floor) & ~keep);
  return std::bit_cast<double>(chosen);
}

// Whether the single-precision rounding of `sum`, the sum of the three
// absolute log differences of two colours formed from fast logarithms,
// is that of the same sum from log's values: `sizes` is at least the sum
// of the two colours' |ln| (all six; the tap loops pass the largest of
// their rows). The two sums lie within kNrLogSlack (sizes + sum) of each
// other (logarithms and the sums' own roundings); where that whole
// interval rounds to one float, both do. Equal colours give 0 in both.
// Infinite and NaN sums are never settled.
[[gnu::always_inline]] inline int32_t nr_log_sum_settled(double sum, double sizes) {
  const double slack = kNrLogSlack * (sizes + sum);
  return (static_cast<float>(sum - slack) == static_cast<float>(sum + slack)) | (sum == 0.0);
}
