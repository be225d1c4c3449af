// The four spatial kernels of the noise-reduction filter ("3X3" to "9X9").
//
// "Reduction type" r gives a square window of side 2r + 3 centred on the
// pixel. Each kernel is a fixed symmetric table of single-precision
// weights; the filter visits only the taps with a positive weight, less
// the centre (whose weight is never used), row by row from the top and
// left to right within a row, the order in which the sums are formed.
#pragma once

#include <cstdint>

constexpr int kNrKernelTypes = 4;

struct NrKernelTap {
  int8_t dx, dy;
  float k;
};

struct NrKernel {
  int half;    // r + 1
  int side;    // 2r + 3
  int taps;    // positive weights less the centre
  const float *weights;   // side x side, row by row from the top
  const NrKernelTap *tap; // `taps` entries in visiting order
};

// The kernel of a "Reduction type"; a stored type outside 0 to 3 is held
// to the nearest one.
const NrKernel &nr_kernel(int reduction_type);
// The weight at row offset dy and column offset dx (0 outside the window).
float nr_kernel_weight(int reduction_type, int dy, int dx);
