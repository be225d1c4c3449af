// Per-cell values of the noise-reduction filter, one frame row at a time:
// what every pixel whose window holds a cell would otherwise recompute
// from it (up to 69 times): the logarithms of its colour with the 0.001
// floor (the fast form of nr_fast_log.h: the tap loops check where it
// settles their sums and take log's values where it does not), its
// unpacked normal, the cosine of its smoothing angle, and its
// surface, flags and write count, laid out as one array per value so that
// the tap loops run over consecutive cells.
//
// A row is padded with kNrRowPad absent cells on either side (surface 0,
// flags 0: no centre that gets filtered accepts them), so taps never test
// the frame's left and right edges.
#pragma once

#include <cstdint>

#include "filters/noise_reduction/nr_index_buffer.h"

constexpr int kNrRowPad = 4;  // the widest half-window

struct NrCellRow {
  int y;                // the frame row, -1 while the slot holds none
  uint32_t generation;  // pixel_tile_table_generation() when it was read
  const PixelTileTable *table;
  int32_t *surface, *flags, *count;
  float *normal[3];     // normal / 10000 in single precision
  double *ln[3];        // ln max(colour, 0.001), nr_log_fast (log's where not finite)
  double ln_size;       // the largest finite |ln[0]| + |ln[1]| + |ln[2]|, for the check
  float *colour[3];     // red, green, blue
  float *cosine;        // cos(smoothAngle / 10000) in single precision
};

// The slot's arrays are offset so that index kNrRowPad + x is pixel x.
// Fills `row` with frame row y of table t (w x h); cells outside the frame
// or without a tile read as absent.
void nr_cell_row_read(NrCellRow &row, const PixelTileTable *t, int w, int h, int y);

// Carves the arrays of one row slot of `width` pixels out of `memory`
// (nr_cell_row_bytes(width) bytes, 64-byte aligned).
size_t nr_cell_row_bytes(int width);
void nr_cell_row_place(NrCellRow &row, void *memory, int width);

// cos(angle / 10000) rounded to single precision. Pixels of one surface
// share their angle, so the last one is kept.
float nr_smooth_cosine(int16_t angle);
