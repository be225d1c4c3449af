// The angular weight of a sample ray: 1 along the centre of its cone,
// falling as cos(pi x angle-from-centre / cone) to 0 at the rim, raised to
// 4 - 4 x softness so that softness flattens it towards a plain average.
//
// Two settings are so common that they get their exact shortcuts: a cone
// of 180 degrees makes the base the cosine itself (cos(acos(c)) = c up to
// rounding), and the default softness of 0.75 makes the power 1, which
// pow returns unchanged.
#pragma once

#include <cmath>
#include <numbers>

// `c` is the cosine between the sample and the cone's centre, in [-1, 1];
// `cone` is not 0.
inline double angular_weight(double c, double cone, double softness) {
  // Next to the rim the rounding of cos(acos(c)) can decide the sign, which
  // matters when the power is 0: there the general form decides.
  const bool half_space = cone == std::numbers::pi && std::fabs(c) > 1e-12;
  const double w = half_space ? c : std::cos(std::numbers::pi * std::acos(c) / cone);
  if (w <= 0.0) return 0.0;
  const double e = 4.0 - 4.0 * softness;
  if (e == 1.0) return w;
  if (e == 0.0) return 1.0;
  if (e == 2.0) return w * w;
  return std::pow(w, e);
}
