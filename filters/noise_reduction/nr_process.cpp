#include "filters/noise_reduction/nr_process.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filters/noise_reduction/nr_cell_rows.h"
#include "filters/noise_reduction/nr_filter.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "filters/noise_reduction/nr_kernels.h"
#include "filters/noise_reduction/nr_tap_weights.h"

namespace {

constexpr uint32_t kLowGroup = 0x3FFu;       // flag bits 0-9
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

// Whether a neighbour's flags (a, masked) and the centre's (b) say the two
// were lit the same way: one of the groups is present and agrees exactly.
bool same_lighting(uint32_t a, uint32_t b) {
  const uint32_t any = a | b, differ = a ^ b;
  return ((any & kLowGroup) && !(differ & kLowGroup)) || ((any & kHighGroup) && !(differ & kHighGroup));
}

// The rows of the frame around the pixels being filtered (more than the
// tallest window, 9 rows), and the tap weights of the run of centre pixels
// that process is in. Both are keyed by what they were made from: the
// table, its generation (which any shader write or emptying moves on) and,
// for the weights, the row, the run and the settings.
constexpr int kMemoRows = 16;

struct WeightKey {
  const PixelTileTable *table;
  uint32_t generation;
  int y, x0, type, use_smooth;  // type: the stored "Reduction type"
  uint32_t mask;
  uint64_t percent;             // the bits of "Reduction percent"
  bool operator==(const WeightKey &) const = default;
};

// The forward halves of the tap weights of the last rows' centres, for the
// backward taps of the rows below (pair reuse, nr_tap_weights.h): more
// than the tallest half-window (5 rows). A row's store holds the runs
// whose weights were made (`done`, one flag per run of kNrBlock).
constexpr int kForwardRows = 8;

struct ForwardKey {
  const PixelTileTable *table;
  uint32_t generation;
  int y, half, use_smooth;
  bool operator==(const ForwardKey &) const = default;
};

struct ForwardRow {
  bool valid;
  ForwardKey key;
  uint8_t *done;
  float *partial, *full;  // kNrMaxTaps / 2 arrays of `stride` each
  int32_t *state;
};

struct Memo {
  int width;
  size_t stride;  // floats per forward array: the padded row
  void *row_memory;
  NrCellRow rows[kMemoRows];
  ForwardRow forward[kForwardRows];
  bool weights_valid;
  WeightKey key;
  const NrCellRow *window[9];  // the rows of the weights' window (null outside)
  NrTapWeights weights;
};

Memo *memo = nullptr;

const NrCellRow &current_row(const PixelTileTable *t, int w, int h, int y, uint32_t generation) {
  NrCellRow &row = memo->rows[y & (kMemoRows - 1)];
  if (row.y != y || row.generation != generation || row.table != t) nr_cell_row_read(row, t, w, h, y);
  return row;
}

void make_weights(const PixelTileTable *t, int w, int h, double percent, const WeightKey &key) {
  const NrKernel &kernel = nr_kernel(key.type);
  NrTapWeightRequest q{};
  q.percent = percent;
  q.kernel = &kernel;
  for (int dy = -kernel.half; dy <= kernel.half; ++dy) {
    const int ry = key.y + dy;
    q.rows[dy + kernel.half] = ry >= 0 && ry < h ? &current_row(t, w, h, ry, key.generation) : nullptr;
  }
  q.centre = q.rows[kernel.half];
  q.x0 = key.x0;
  q.n = w - key.x0 < kNrBlock ? w - key.x0 : kNrBlock;
  q.mask = key.mask;
  q.use_smooth = key.use_smooth != 0;
  // Pair reuse: this run's forward weights are kept for the rows below;
  // its backward taps take over those of the rows above and of the runs
  // before it on this row, where those were made from the same cells.
  const int half_taps = kernel.taps / 2, run = key.x0 / kNrBlock;
  const ForwardKey fk{t, key.generation, key.y, kernel.half, key.use_smooth};
  ForwardRow &cur = memo->forward[key.y & (kForwardRows - 1)];
  if (!cur.valid || !(cur.key == fk)) {
    cur.valid = true;
    cur.key = fk;
    std::memset(cur.done, 0, static_cast<size_t>((w + kNrBlock - 1) / kNrBlock));
  }
  const size_t stride = memo->stride;
  for (int f = 0; f < half_taps; ++f) {
    q.forward_partial_out[f] = cur.partial + f * stride + kNrRowPad + key.x0;
    q.forward_full_out[f] = cur.full + f * stride + kNrRowPad + key.x0;
    q.forward_state_out[f] = cur.state + f * stride + kNrRowPad + key.x0;
  }
  for (int j = 0; j < half_taps; ++j) {
    const NrKernelTap &tap = kernel.tap[j];
    const int sy = key.y + tap.dy;
    if (sy < 0) continue;
    const ForwardRow &src = memo->forward[sy & (kForwardRows - 1)];
    if (!src.valid || !(src.key == ForwardKey{t, key.generation, sy, kernel.half, key.use_smooth})) continue;
    int lo = key.x0 + tap.dx, hi = key.x0 + q.n - 1 + tap.dx;
    lo = lo < 0 ? 0 : lo;
    hi = hi > w - 1 ? w - 1 : hi;
    bool made = true;
    for (int b = lo / kNrBlock; b <= hi / kNrBlock; ++b)
      made = made && (src.done[b] || (sy == key.y && b == run));
    if (!made) continue;
    const int f = kernel.taps - 1 - j - half_taps;  // the mirrored forward tap
    q.backward_partial_from[j] = src.partial + f * stride + kNrRowPad + key.x0 + tap.dx;
    q.backward_full_from[j] = src.full + f * stride + kNrRowPad + key.x0 + tap.dx;
    q.backward_state_from[j] = src.state + f * stride + kNrRowPad + key.x0 + tap.dx;
  }
  nr_tap_weights(q, memo->weights);
  cur.done[run] = 1;
  for (int i = 0; i < 9; ++i) memo->window[i] = q.rows[i];
  memo->key = key;
  memo->weights_valid = true;
}

// Steps 7 to 9 one tap at a time, straight from the cells: the way taken
// when the memo could not be made.
void sums_without_memo(const NoiseReductionFilter *f, const PixelTileTable *t, const NoiseReductionCell *q,
                       int x, int y, uint32_t mask, float s[3], float &wsum) {
  const int w = f->frameWidth, h = f->frameHeight;
  const float n[3] = {static_cast<float>(q->normal[0]) / 10000.0f,
                      static_cast<float>(q->normal[1]) / 10000.0f,
                      static_cast<float>(q->normal[2]) / 10000.0f};
  const float c = nr_smooth_cosine(q->smoothAngle);
  const double ln_o[3] = {nr_log_component(q->color[0]), nr_log_component(q->color[1]),
                          nr_log_component(q->color[2])};
  const uint32_t qmask = static_cast<uint32_t>(q->classMask);
  const NrKernel &kernel = nr_kernel(f->reductionType);
  const int r = kernel.half - 1;  // the normal factor's power is 5r + 10
  const bool use_smooth = f->useSmoothAngle != 0;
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
    const float *v = nb->writeCount == q->writeCount ? nb->color : nb->filtered;
    k = k * nr_colour_factor(v, ln_o);
    s[0] = s[0] + k * v[0];
    s[1] = s[1] + k * v[1];
    s[2] = s[2] + k * v[2];
    wsum = wsum + k;
  }
}

// Steps 7 to 9 from the memo's weights, from sums S = O and W = 1: only a
// neighbour that offers its filtered colour needs a colour factor now.
// For a centre whose taps all offer their own colour the run's weights
// hold step 10's blend as well: true, with it in `result`.
bool sums_from_memo(const NoiseReductionFilter *f, const PixelTileTable *t, uint32_t generation, int x, int y,
                    uint32_t mask, float s[3], float &wsum, float result[3]) {
  const int w = f->frameWidth, h = f->frameHeight;
  uint64_t percent;
  std::memcpy(&percent, &f->reductionPercent, sizeof(percent));
  const WeightKey key{t, generation, y, x - x % kNrBlock, f->reductionType,
                      f->useSmoothAngle != 0, mask, percent};
  if (!memo->weights_valid || !(memo->key == key)) make_weights(t, w, h, f->reductionPercent, key);
  const NrTapWeights &wt = memo->weights;
  const int i = x - key.x0, at = kNrRowPad + x;
  if (wt.all_own[i]) {
    result[0] = wt.result[0][i], result[1] = wt.result[1][i], result[2] = wt.result[2][i];
    return true;
  }
  const NrKernel &kernel = nr_kernel(f->reductionType);
  const NrCellRow &centre = *memo->window[kernel.half];
  // log's own logarithms: the rows hold the fast form's.
  const double ln_o[3] = {nr_log_component(centre.colour[0][at]), nr_log_component(centre.colour[1][at]),
                          nr_log_component(centre.colour[2][at])};
  float s0 = s[0], s1 = s[1], s2 = s[2], ws = wsum;
  for (int j = 0; j < kernel.taps; ++j) {
    const int32_t state = wt.state[j][i];
    if (state == kNrTapRejected) continue;
    const NrKernelTap tap = kernel.tap[j];
    float k;
    const float *v;
    float own[3];
    if (state == kNrTapOwnColour) {
      k = wt.full[j][i];
      const NrCellRow &row = *memo->window[tap.dy + kernel.half];
      for (int c = 0; c < 3; ++c) own[c] = row.colour[c][at + tap.dx];
      v = own;
    } else {
      // Zero while the neighbour has not been filtered in this frame.
      v = nr_cell(t, w, h, x + tap.dx, y + tap.dy)->filtered;
      k = wt.partial[j][i] * nr_colour_factor(v, ln_o);
    }
    s0 = s0 + k * v[0];
    s1 = s1 + k * v[1];
    s2 = s2 + k * v[2];
    ws = ws + k;
  }
  s[0] = s0, s[1] = s1, s[2] = s2;
  wsum = ws;
  return false;
}

}  // namespace

void nr_process_memo_prepare(int width) noexcept {
  if (width <= 0) return;
  if (memo && memo->width == width) return;
  nr_process_memo_release();
  auto *m = static_cast<Memo *>(std::calloc(1, sizeof(Memo)));
  if (!m) return;
  const size_t row_bytes = nr_cell_row_bytes(width);
  m->stride = (static_cast<size_t>(width) + 2 * kNrRowPad + 15) / 16 * 16;
  const size_t forward_bytes = 3 * (kNrMaxTaps / 2) * m->stride * sizeof(float);
  // The run flags are padded to whole lines so that every array stays aligned.
  const size_t runs = (static_cast<size_t>((width + kNrBlock - 1) / kNrBlock) + 63) / 64 * 64;
  m->row_memory = std::calloc(kMemoRows * row_bytes + kForwardRows * (forward_bytes + runs) + 64, 1);
  if (!m->row_memory) {
    std::free(m);
    return;
  }
  // 64-byte alignment of every array keeps the tap loops on whole lines.
  auto *base = static_cast<unsigned char *>(m->row_memory);
  base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
  for (int i = 0; i < kMemoRows; ++i) nr_cell_row_place(m->rows[i], base + i * row_bytes, width);
  unsigned char *p = base + kMemoRows * row_bytes;
  for (ForwardRow &fr : m->forward) {
    fr.partial = reinterpret_cast<float *>(p);
    fr.full = fr.partial + (kNrMaxTaps / 2) * m->stride;
    fr.state = reinterpret_cast<int32_t *>(fr.full + (kNrMaxTaps / 2) * m->stride);
    fr.done = p + forward_bytes;
    p += forward_bytes + runs;
  }
  m->width = width;
  memo = m;
}

void nr_process_memo_release() noexcept {
  if (!memo) return;
  std::free(memo->row_memory);
  std::free(memo);
  memo = nullptr;
}

void nr_process(void *instance, const LWPixelAccess *pa) noexcept {
  if (!pa || !pa->setRGBA) return;
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  // Read first, while no colour is held: the memo's key.
  const uint32_t generation = memo ? pixel_tile_table_generation() : 0;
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
  // 7.-9. The centre counts with weight 1, then the neighbours row by row.
  float s[3] = {o[0], o[1], o[2]};
  float wsum = 1.0f;
  float result[3];
  bool blended = false;
  if (memo && memo->width == w)
    blended = sums_from_memo(f, t, generation, x, y, mask, s, wsum, result);
  else
    sums_without_memo(f, t, q, x, y, mask, s, wsum);
  // 10.-12. Blend, store, and put the rest back on top.
  if (!blended) {
    const double pr = f->reductionPercent;
    for (int ch = 0; ch < 3; ++ch)
      result[ch] = static_cast<float>((1.0 - pr) * o[ch] + pr * (static_cast<double>(s[ch]) / wsum));
  }
  for (int ch = 0; ch < 3; ++ch) q->filtered[ch] = result[ch];
  q->pending = 0;
  const float out[4] = {d[0] + result[0], d[1] + result[1], d[2] + result[2], p[3]};
  pa->setRGBA(out);
}
