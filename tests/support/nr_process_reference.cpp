#include "tests/support/nr_process_reference.h"

#include "filters/noise_reduction/nr_process.h"

#include <cmath>

#include "filters/noise_reduction/nr_filter.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "filters/noise_reduction/nr_kernels.h"

namespace {

constexpr uint32_t kLowGroup = 0x3FFu;    // flag bits 0-9
constexpr uint32_t kHighGroup = ~kLowGroup;  // flag bits 10-31

// truncate(s + 0.5) as a pixel index; -1 for positions no image holds.
int pixel_index(double s) {
  const double v = s + 0.5;
  if (!(v > -1.0 && v < 2147483647.0)) return -1;
  return static_cast<int>(v);
}

// x ^ (5r + 10), the normal factor's power, for the reduction types r = 0
// to 3, as a fixed chain of squarings.
double normal_power(double x, int r) {
  const double x2 = x * x, x4 = x2 * x2, x5 = x4 * x, x10 = x5 * x5;
  switch (r) {
    case 0: return x10;
    case 1: return x10 * x5;
    case 2: return x10 * x10;
    default: return x10 * x10 * x5;
  }
}

// cos of a stored smoothing angle, rounded to single precision. Pixels of
// one surface share their angle, so the last one is kept.
float smooth_cosine(int16_t angle) {
  static int32_t last_angle = 0x10000;  // outside the int16 range: none yet
  static float last_cosine = 1.0f;
  if (angle != last_angle) {
    last_angle = angle;
    last_cosine = static_cast<float>(std::cos(angle / 10000.0));
  }
  return last_cosine;
}

// Whether a neighbour's flags (a, masked) and the centre's (b) say the two
// were lit the same way: one of the groups is present and agrees exactly.
bool same_lighting(uint32_t a, uint32_t b) {
  const uint32_t any = a | b, differ = a ^ b;
  return ((any & kLowGroup) && !(differ & kLowGroup)) || ((any & kHighGroup) && !(differ & kHighGroup));
}

}  // namespace

void nr_process_reference(void *instance, const LWPixelAccess *pa) {
  if (!pa || !pa->setRGBA) return;
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  // 1. The pixel's colour.
  float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (pa->getVal) pa->getVal(HOST_BUF_RGBA, 4, p);
  // 2. The buffer.
  const PixelTileTable *t = f ? nr_table_of(f->table) : nullptr;
  if (!t) {
    pa->setRGBA(p);
    return;
  }
  // 3. The centre cell.
  const int w = f->frameWidth, h = f->frameHeight;
  const int x = pixel_index(pa->sx), y = pixel_index(pa->sy);
  NoiseReductionCell *q = nr_cell(t, w, h, x, y);
  if (!q) {
    pa->setRGBA(p);
    return;
  }
  // 4.-5. The mask, the noise-prone colour O and the rest D.
  const uint32_t mask = f->doIndirect ? 0xFFFFFFFFu : kLowGroup;
  const uint32_t qmask = static_cast<uint32_t>(q->classMask);
  const float o[3] = {q->color[0], q->color[1], q->color[2]};
  const float d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  // 6. Nothing to filter: the pixel as it was (D + O).
  if ((qmask & mask) == 0 || q->pending == 0 || d[0] < 0.0f || d[1] < 0.0f || d[2] < 0.0f) {
    const float out[4] = {d[0] + o[0], d[1] + o[1], d[2] + o[2], p[3]};
    pa->setRGBA(out);
    return;
  }
  // 7. The centre's normal and the cosine of its smoothing angle.
  const float n[3] = {static_cast<float>(q->normal[0]) / 10000.0f,
                      static_cast<float>(q->normal[1]) / 10000.0f,
                      static_cast<float>(q->normal[2]) / 10000.0f};
  const float c = smooth_cosine(q->smoothAngle);
  const double ln_o[3] = {nr_log_component(o[0]), nr_log_component(o[1]), nr_log_component(o[2])};
  // 8. The centre counts with weight 1.
  float s[3] = {o[0], o[1], o[2]};
  float wsum = 1.0f;
  const NrKernel &kernel = nr_kernel(f->reductionType);
  const int r = kernel.half - 1;  // the normal factor's power is 5r + 10
  const bool use_smooth = f->useSmoothAngle != 0;
  // 9. The neighbours, row by row.
  for (int i = 0; i < kernel.taps; ++i) {
    const NrKernelTap &tap = kernel.tap[i];
    const NoiseReductionCell *nb = nr_cell(t, w, h, x + tap.dx, y + tap.dy);
    if (!nb || nb->surface != q->surface) continue;
    if (!same_lighting(static_cast<uint32_t>(nb->classMask) & mask, qmask)) continue;
    const float dot = (static_cast<float>(nb->normal[0]) / 10000.0f) * n[0] +
                      (static_cast<float>(nb->normal[1]) / 10000.0f) * n[1] +
                      (static_cast<float>(nb->normal[2]) / 10000.0f) * n[2];
    float k = tap.k;
    if (use_smooth) {
      if (!(dot > c)) continue;
      k = k * static_cast<float>(normal_power(static_cast<double>(dot - c), r));
    }
    // A neighbour shaded as often as the centre offers its own colour;
    // otherwise its filtered colour (zero while it has not been filtered).
    const float *v = nb->writeCount == q->writeCount ? nb->color : nb->filtered;
    k = k * nr_colour_factor(v, ln_o);
    s[0] = s[0] + k * v[0];
    s[1] = s[1] + k * v[1];
    s[2] = s[2] + k * v[2];
    wsum = wsum + k;
  }
  // 10.-12. Blend, store, and put the rest back on top.
  const double pr = f->reductionPercent;
  float result[3];
  for (int ch = 0; ch < 3; ++ch)
    result[ch] = static_cast<float>((1.0 - pr) * o[ch] + pr * (static_cast<double>(s[ch]) / wsum));
  for (int ch = 0; ch < 3; ++ch) q->filtered[ch] = result[ch];
  q->pending = 0;
  const float out[4] = {d[0] + result[0], d[1] + result[1], d[2] + result[2], p[3]};
  pa->setRGBA(out);
}
