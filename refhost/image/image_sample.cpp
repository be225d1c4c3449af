// Bilinear image lookups: plain (u, v) and latitude-longitude directions.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "refhost/image/image.h"

namespace refhost {

namespace {

// The two pixels around coordinate t in [0, 1] along a side of n pixels
// and the weight of the second one.
void sample_axis(double t, int n, bool wrap, int &i0, int &i1, float &weight) {
  if (!std::isfinite(t)) t = 0.0;
  t = wrap ? t - std::floor(t) : std::clamp(t, 0.0, 1.0);
  const double position = t * n - 0.5;
  const double base = std::floor(position);
  weight = static_cast<float>(position - base);
  i0 = static_cast<int>(base);
  i1 = i0 + 1;
  if (wrap) {
    i0 = (i0 % n + n) % n;
    i1 = i1 % n;
  } else {
    i0 = std::clamp(i0, 0, n - 1);
    i1 = std::clamp(i1, 0, n - 1);
  }
}

void sample_bilinear(const ImageRGB &image, double u, double v, bool wrap_u, bool wrap_v, float rgb[3]) {
  if (image.empty() || image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    return;
  }
  int x0, x1, y0, y1;
  float fx, fy;
  sample_axis(u, image.width, wrap_u, x0, x1, fx);
  sample_axis(v, image.height, wrap_v, y0, y1, fy);
  const float *a = image.pixel(x0, y0), *b = image.pixel(x1, y0);
  const float *c = image.pixel(x0, y1), *d = image.pixel(x1, y1);
  for (int k = 0; k < 3; ++k) {
    const float top = a[k] + (b[k] - a[k]) * fx;
    const float bottom = c[k] + (d[k] - c[k]) * fx;
    rgb[k] = top + (bottom - top) * fy;
  }
}

}  // namespace

void image_sample(const ImageRGB &image, double u, double v, float rgb[3], bool wrap) {
  sample_bilinear(image, u, v, wrap, wrap, rgb);
}

void image_sample_equirect(const ImageRGB &image, const double dir[3], float rgb[3]) {
  const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  double x = 0.0, y = 1.0, z = 0.0;
  if (length > 0.0 && std::isfinite(length)) {
    x = dir[0] / length;
    y = dir[1] / length;
    z = dir[2] / length;
  }
  // 0 - z rather than -z: straight up or down (x = z = 0) then lands on
  // the centre column instead of the seam.
  const double u = 0.5 + std::atan2(x, 0.0 - z) / (2.0 * std::numbers::pi);
  const double v = std::acos(std::clamp(y, -1.0, 1.0)) / std::numbers::pi;
  sample_bilinear(image, u, v, true, false, rgb);
}

}  // namespace refhost
