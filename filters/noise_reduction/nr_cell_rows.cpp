#include "filters/noise_reduction/nr_cell_rows.h"

#include <cmath>

#include "filters/noise_reduction/nr_fast_log.h"
#include "filters/noise_reduction/nr_multiversion.h"
#include "filters/noise_reduction/nr_process.h"

namespace {

size_t padded(int width) {
  // A multiple of 16 cells keeps every array of the slot 64-byte aligned.
  return (static_cast<size_t>(width) + 2 * kNrRowPad + 15) / 16 * 16;
}

void set_absent(NrCellRow &row, int i) {
  row.surface[i] = row.flags[i] = row.count[i] = 0;
  for (int c = 0; c < 3; ++c) {
    row.normal[c][i] = 0.0f;
    row.colour[c][i] = 0.0f;
  }
  row.cosine[i] = 1.0f;
}

// Normal components (stored / 10000, the stored value first converted,
// exactly) of a padded row.
NR_MULTIVERSION void scale_normals(float *__restrict normal, int n) {
  for (int i = 0; i < n; ++i) normal[i] = normal[i] / 10000.0f;
}

// The fast logarithms of one component of a padded row.
NR_MULTIVERSION void fast_logs(const float *__restrict v, double *__restrict ln, int n, double ln_floor) {
  for (int i = 0; i < n; ++i) ln[i] = nr_log_fast(v[i], ln_floor);
}

}  // namespace

float nr_smooth_cosine(int16_t angle) {
  static int32_t last_angle = 0x10000;  // outside the int16 range: none yet
  static float last_cosine = 1.0f;
  if (angle != last_angle) {
    last_angle = angle;
    last_cosine = static_cast<float>(std::cos(angle / 10000.0));
  }
  return last_cosine;
}

size_t nr_cell_row_bytes(int width) {
  // surface, flags, count, cosine, three normals, three colour
  // components: 4 bytes; three logs: 8.
  return padded(width) * (10 * 4 + 3 * 8);
}

void nr_cell_row_place(NrCellRow &row, void *memory, int width) {
  const size_t n = padded(width);
  auto *p = static_cast<unsigned char *>(memory);
  auto take = [&](size_t bytes) {
    unsigned char *q = p;
    p += n * bytes;
    return q;
  };
  for (int c = 0; c < 3; ++c) row.ln[c] = reinterpret_cast<double *>(take(8));
  for (int c = 0; c < 3; ++c) row.colour[c] = reinterpret_cast<float *>(take(4));
  row.surface = reinterpret_cast<int32_t *>(take(4));
  row.flags = reinterpret_cast<int32_t *>(take(4));
  row.count = reinterpret_cast<int32_t *>(take(4));
  row.cosine = reinterpret_cast<float *>(take(4));
  for (int c = 0; c < 3; ++c) row.normal[c] = reinterpret_cast<float *>(take(4));
  row.y = -1;
  row.generation = 0;
  row.table = nullptr;
}

void nr_cell_row_read(NrCellRow &row, const PixelTileTable *t, int w, int h, int y) {
  row.y = y;
  row.generation = pixel_tile_table_generation();
  row.table = t;
  for (int i = 0; i < kNrRowPad; ++i) {
    set_absent(row, i);
    set_absent(row, kNrRowPad + w + i);
  }
  bool any_infinite = false;  // or NaN
  for (int x0 = 0; x0 < w; x0 += kPixelTileSide) {
    const int end = x0 + kPixelTileSide < w ? x0 + kPixelTileSide : w;
    const NoiseReductionCell *first = nr_cell(t, w, h, x0, y);
    for (int x = x0; x < end; ++x) {
      const int i = kNrRowPad + x;
      // The cells of one tile row are consecutive; a row end short of
      // the tile is checked cell by cell.
      const NoiseReductionCell *cell = first ? first + (x - x0) : nullptr;
      if (cell && x >= t->width) cell = nullptr;
      if (!cell) {
        set_absent(row, i);
        continue;
      }
      row.surface[i] = cell->surface;
      row.flags[i] = cell->classMask;
      row.count[i] = cell->writeCount;
      row.cosine[i] = nr_smooth_cosine(cell->smoothAngle);
      for (int c = 0; c < 3; ++c) {
        row.normal[c][i] = static_cast<float>(cell->normal[c]);  // scaled below
        row.colour[c][i] = cell->color[c];
        any_infinite = any_infinite || !std::isfinite(cell->color[c]);
      }
    }
  }
  // The logarithms of the whole padded row in one loop, then log's own
  // for the rare components the fast form does not take.
  const int n = w + 2 * kNrRowPad;
  for (int c = 0; c < 3; ++c) scale_normals(row.normal[c], n);
  const double ln_floor = nr_log_floor();
  for (int c = 0; c < 3; ++c) fast_logs(row.colour[c], row.ln[c], n, ln_floor);
  if (any_infinite)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(row.colour[c][i])) row.ln[c][i] = nr_log_component(row.colour[c][i]);
  // Infinite and NaN sizes are left out: their cells' sums are never
  // settled anyway.
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    const double size = std::fabs(row.ln[0][i]) + std::fabs(row.ln[1][i]) + std::fabs(row.ln[2][i]);
    largest = size > largest && size <= 1e300 ? size : largest;
  }
  row.ln_size = largest;
}
