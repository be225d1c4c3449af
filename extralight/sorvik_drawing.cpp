// 17 rings from pole to pole (the poles repeated) of 32 points each; the
// semi-axes are half the box's extent plus 0.05 so that the outline clears
// the object's own surface. The drawing sets no colour or pattern.
#include "extralight/sorvik_drawing.h"

#include <math.h>

#include "extralight/extra_light_object.h"
#include "extralight/sorvik_publish.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void sorvik_draw(void *instance, const HostCustomObjAccess *access) {
  const auto *inst = static_cast<const ExtraLightObject *>(instance);
  if (!inst || !access || !access->point) return;
  double box[6], base[3];
  sorvik_bounding_box(inst->item, box, base);
  double c[3], a[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = (box[2 * k] + box[2 * k + 1]) / 2;
    a[k] = fabs(box[2 * k + 1] - box[2 * k]) / 2 + 0.05;
  }
  for (int i = 0; i <= 16; ++i) {
    const double theta = i * kPi / 16;
    for (int j = 0; j < 32; ++j) {
      const double phi = j * kPi / 16;
      const double p[3] = {c[0] + a[0] * cos(phi) * sin(theta), c[1] + a[1] * cos(theta),
                           c[2] + a[2] * sin(theta) * sin(phi)};
      access->point(access->dispData, p, HOST_CSYS_OBJECT);
    }
  }
}
