/*
 * The colour depends on the direction alone: 0 is black, 1 projects the direction onto a check
 * board, and any other value blends by height.
 */
#include "shader/engines/preview_environment.h"

#include <cmath>

#include "shader/core/vector_helpers.h"

double preview_environment(int background, const double d[3], double colour[3]) {
  if (background == 0) {
    vec_set(colour, 0.0, 0.0, 0.0);
  } else if (background == 1) {
    // A tilted check board, so that no square lines up with the view.
    double r[3] = {0.8660254037844 * d[0] + 0.5 * d[2],
                   0.4330127018922 * d[2] - 0.25 * d[0] + 0.8660254037844 * d[1],
                   0.75 * d[2] - 0.4330127018922 * d[0] - 0.5 * d[1]};
    vec_normalize(r);
    double g = 0.0, h = 0.0;
    // Parallel to the board there is no crossing, so the cell stays 0, dark grey.
    if (r[2] != 0.0) {
      g = 10.24 * r[0] / r[2] + 0.05;
      h = 10.1 * r[1] / r[2];
      // Mirroring negatives keeps truncation from merging the cells beside zero: -0.3 becomes 1.3,
      // cell 1, while 0.3 stays in cell 0.
      if (g < 0.0) g = 1.0 - g;
      if (h < 0.0) h = 1.0 - h;
    }
    const long long cell = static_cast<long long>(std::trunc(h)) ^ static_cast<long long>(std::trunc(g));
    const double grey = (cell & 1) ? 0.8 : 0.2;
    vec_set(colour, grey, grey, grey);
  } else {
    // Clamping keeps both blend weights within 0 to 1.
    double b = d[1] < -1.0 ? -1.0 : d[1] > 1.0 ? 1.0 : d[1];
    if (b < 0.0) {
      const double t = -b, f = b + 1.0;
      vec_set(colour, 0.4 * t + f, 0.8 * f + 0.2 * t, 0.6 * f + 0.1 * t);
    } else {
      const double s = 1.0 - b;
      vec_set(colour, 0.7 * s + 0.1 * b, 0.8 * s + 0.2 * b, s + 0.4 * b);
    }
  }
  return -1.0;
}
