// With mode "Nomal" and no range, curve or sharpness the front factor is
// Lambert's cos theta and the back factor translucency x |cos theta|. The
// ranges move the terminators: the lit side ends at 90 deg + "Diffuse
// range", the translucent side begins at 90 deg - "Translucency range".
#include "shader/models/diffuse_term.h"

#include <numbers>
#include <cmath>

#include "host/shader_access.h"
#include "shader/core/ray_context.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The shaping shared by both sides: curve, mode, then the factor.
double side_factor(double a, double curve, int mode, double sharpness) {
  if (curve != 0.0) a = std::pow(a, std::pow(32.0, curve));
  switch (mode) {
    case 0:
      a = a * a;
      break;
    case 1:
      a = 1.0 - a * a;
      break;
    case 2:
      a = (1.0 - a) * (1.0 - a);
      break;
    default:
      a = 1.0 - (1.0 - a) * (1.0 - a);
      break;
  }
  double k = std::sqrt(a > 1.0 ? 0.0 : 1.0 - a);
  if (sharpness > 1.0) k = sharpness * k / std::sqrt(sharpness * k * sharpness * k + a);
  return k;
}

}  // namespace

double diffuse_term(const double L[3], bool travel, double colour[3],
                    const LWShaderAccess *sa, const RayContext *own,
                    const ShaderInstance *inst) {
  double c = vec_dot(sa->wNorm, L);
  if (travel) c = -c;
  c = c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c;
  const double *ps = own->point_settings;
  const double DR = ps[kPsDiffuseRange], TR = ps[kPsTranslucencyRange];
  const double DC = ps[kPsDiffuseCurve], TC = ps[kPsTranslucencyCurve];
  const double T = sa->translucency, S = sa->difSharpness;
  const bool flipped = inst->surface_side == 2;
  const bool back_possible = T != 0.0 || flipped;

  bool front = false, back = false;
  double a = 0.0, b = 0.0;
  if (DR == 0.0 && TR == 0.0) {
    if (c >= 0.0) {
      front = true;
      a = std::sqrt(1.0 - c * c);
    } else {
      back = true;
      b = std::sqrt(1.0 - c * c);
    }
  } else {
    // Only the ranges need the angle itself.
    const double theta = std::acos(c);
    if (DR == 0.0) {
      if (c >= 0.0) {
        front = true;
        a = std::sqrt(1.0 - c * c);
      }
    } else {
      // At "Diffuse range" -90 deg the lit side closes (D = 0): the limit
      // of the factor there is 0, which skipping the side gives.
      const double D = DR + kHalfPi;
      if (D > 0.0 && theta <= D) {
        front = true;
        a = std::sin(theta / D * kHalfPi);
      }
    }
    if (back_possible) {
      if (TR != 0.0) {
        if (theta > kHalfPi - TR) {
          back = true;
          b = std::sin((std::numbers::pi - theta) / (TR + kHalfPi) * kHalfPi);
        }
      } else if (c < 0.0) {
        back = true;
        b = std::sqrt(1.0 - c * c);
      }
    }
  }
  const int mode = inst->diffuse_mode;
  double k1 = front ? side_factor(a, DC, mode, S) : 0.0;
  if (front && flipped) k1 *= T;
  double k2 = back ? side_factor(b, TC, mode, S) : 0.0;
  if (back && !flipped) k2 *= T;

  double F[3] = {1.0, 1.0, 1.0};
  if (inst->color_mode == 0 && sa->colorFL != 0.0)
    for (int i = 0; i < 3; ++i)
      F[i] = 1.0 - (1.0 - ps[kPsTranslucencyFilter + i]) * sa->colorFL;
  for (int i = 0; i < 3; ++i) colour[i] = colour[i] * k1 + colour[i] * k2 * F[i];
  return k1 + k2;
}
