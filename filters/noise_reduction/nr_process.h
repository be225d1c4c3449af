// The noise-reduction filter's per-pixel operation: an edge-preserving
// (cross-bilateral) average of the noise-prone colour that the shader
// recorded in "ZEL_NR_INDEX", guided by the recorded surface, normal,
// smoothing angle and component flags.
//
// For a pixel with a pending cell whose flags the mask keeps, the recorded
// colour O is averaged with the colours of neighbours in the kernel window
// that lie on the same surface and were lit the same way (same low-ten-bit
// group and same high group of flags), weighted by the kernel, by how
// closely their normals agree (within the smoothing angle) and by how close
// their colours are on a log scale (4 ^ -e); the average is blended with O
// by "Reduction percent", stored as the cell's filtered colour, and the
// rest of the pixel (its colour less O) is put back on top. Any other pixel
// passes through unchanged. Sums and weights are single precision; each
// factor applied to a weight is rounded to single precision first.
//
// Runs on the host's main thread after the frame is shaded; takes no lock.
#pragma once

#include <cmath>

#include "host/pixel_access.h"

// ln of a colour component raised to at least 0.001, in double.
inline double nr_log_component(float v) {
  const double d = v;
  return std::log(d < 0.001 ? 0.001 : d);
}

// The colour factor 4 ^ -e of a neighbour colour v against the centre's
// logarithms ln_o, e = the sum of the absolute log differences rounded to
// single precision; the factor itself is rounded to single precision too.
inline float nr_colour_factor_of_logs(const double ln_v[3], const double ln_o[3]) {
  const float e = static_cast<float>(std::fabs(ln_v[0] - ln_o[0]) + std::fabs(ln_v[1] - ln_o[1]) +
                                     std::fabs(ln_v[2] - ln_o[2]));
  return static_cast<float>(std::exp2(-2.0 * static_cast<double>(e)));
}
inline float nr_colour_factor(const float v[3], const double ln_o[3]) {
  const double ln_v[3] = {nr_log_component(v[0]), nr_log_component(v[1]), nr_log_component(v[2])};
  return nr_colour_factor_of_logs(ln_v, ln_o);
}

void nr_process(void *instance, const LWPixelAccess *pa) noexcept;

// What process keeps between pixels (the memo): the per-cell values of the
// frame rows around the pixel (nr_cell_rows.h), the tap weights of the run
// of kNrBlock centres it is in (nr_tap_weights.h), and the forward halves
// of the weights of the rows above, which the backward taps take over.
// Everything in it is keyed by the table and by pixel_tile_table_generation,
// which every shader write and every emptying of a table moves on, so a
// change of the cells is never missed; the filter's own writes (filtered
// colour, pending) are read from the cells themselves. The memo is the
// module's, shared by all noise-reduction instances (process runs on the
// main thread only); render initialisation makes it for the frame width
// and clean-up frees it. Without it (allocation failed) process reads the
// cells tap by tap, with the same results.
void nr_process_memo_prepare(int width) noexcept;
void nr_process_memo_release() noexcept;
