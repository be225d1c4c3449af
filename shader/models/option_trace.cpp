/*
 * Follows one ray the way its option asks: by the host's rayTrace, by a bilinear lookup in a
 * latitude-longitude image, or by the image as a fallback for the trace. option_trace picks the
 * path and passes direction, image and seam angle to environment_image_lookup. Both blacken the
 * colour first, so an early return leaves black.
 */
#include "shader/models/option_trace.h"

#include <numbers>
#include <cmath>

#include "host/image_list.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/vector_helpers.h"

double environment_image_lookup(const double direction[3], HostImageID image,
                                double colour[3], double seam_angle) {
  vec_set(colour, 0.0, 0.0, 0.0);
  const HostImageList *il = shader_handler_services.image_list;
  if (!il || !image || !il->size || !il->RGB) return -1.0;
  int w = 0, h = 0;
  il->size(image, &w, &h);
  if (w <= 0 || h <= 0) return -1.0;
  double y = direction[1];
  // Straight up or down, the square root below would be 0; this limit keeps the divisor at about
  // 0.014 or more.
  y = y < -0.9999 ? -0.9999 : y > 0.9999 ? 0.9999 : y;
  const double v = std::acos(y) / std::numbers::pi * h;
  double t = direction[2] / std::sqrt(1.0 - y * y);
  t = t < -1.0 ? -1.0 : t > 1.0 ? 1.0 : t;
  const double a = std::acos(t);
  // acos covers only half a turn, so the sign of x picks the half. Direction (-1, 0, 0) gives a =
  // pi / 2 and phi = 3 pi / 2: column 750 of 1000 at seam angle 0.
  const double phi = direction[0] < 0.0 ? 2.0 * std::numbers::pi - a : a;
  double u = (phi - seam_angle) / (2.0 * std::numbers::pi) * w;
  // A NaN passes both clamps above, as its comparisons are false; it must stop here, before the
  // casts to int.
  if (!std::isfinite(u) || !std::isfinite(v)) return -1.0;
  if (u >= w) u -= std::trunc(u / w) * w;
  if (u < 0.0) u += (std::trunc(u / w) + 1.0) * w;
  // A seam angle of a full turn or more below the direction leaves u
  // negative after the step above; the blend weights need u in [0, w).
  if (u < 0.0 || u >= w) {
    u = std::fmod(u, static_cast<double>(w));
    if (u < 0.0) u += w;
    if (u >= w) u = 0.0;
  }
  const int x0 = static_cast<int>(std::trunc(u));
  const int y0 = static_cast<int>(std::trunc(v));
  const double fx = u - x0, fy = v - y0;
  auto px = [&](int x, int yy, float out[3]) {
    il->RGB(image, ((x % w) + w) % w, ((yy % h) + h) % h, out);
  };
  float p00[3], p10[3], p01[3], p11[3];
  px(x0, y0, p00);
  px(x0 + 1, y0, p10);
  px(x0, y0 + 1, p01);
  px(x0 + 1, y0 + 1, p11);
  for (int i = 0; i < 3; ++i)
    colour[i] = (p00[i] * (1.0 - fx) + p10[i] * fx) * (1.0 - fy) +
                (p01[i] * (1.0 - fx) + p11[i] * fx) * fy;
  return -1.0;
}

double option_trace(const OptionTrace &how, const double origin[3], const double direction[3],
                    double colour[3], LWShaderAccess *sa) {
  const int options = how.options, tracing_on = how.tracing_on;
  const HostImageID image = how.image;
  const double seam_angle = how.seam_angle;
  vec_set(colour, 0.0, 0.0, 0.0);
  switch (options) {
    case 0: {
      if (!sa->rayTrace) return -1.0;
      double far[3];
      for (int i = 0; i < 3; ++i) far[i] = origin[i] + 1e16 * direction[i];
      return sa->rayTrace(far, direction, colour);
    }
    case 1:
      return sa->rayTrace ? sa->rayTrace(origin, direction, colour) : -1.0;
    case 2:
      return environment_image_lookup(direction, image, colour, seam_angle);
    case 3:
      if (tracing_on && sa->rayTrace) {
        const double d = sa->rayTrace(origin, direction, colour);
        if (d >= 0.0) return d;
      }
      // The lookup blackens colour first, so nothing a missed trace wrote there remains.
      return environment_image_lookup(direction, image, colour, seam_angle);
    default:
      return -1.0;
  }
}
