/*
 * Derives the filter's tap lists from four weight tables at compile time, so a render only looks
 * them up. Each table is counted first, because the count sizes its tap array, and then walked
 * again to fill that array. Both lookups go through the same clamping of the type, so they agree
 * on the kernel for an out-of-range setting.
 */
#include "filters/noise_reduction/nr_kernels.h"

#include <array>

namespace {

// Weights must stay equal through the centre: the filter reuses the weight of a tap for its
// mirror, which it finds by counting from the other end of the list. This table gives 8 taps.
constexpr float k3[] = {
    0.5f, 0.8f, 0.5f,  //
    0.8f, 1.0f, 0.8f,  //
    0.5f, 0.8f, 0.5f,
};

constexpr float k5[] = {
    0.0f, 0.4f, 0.6f, 0.4f, 0.0f,  //
    0.4f, 0.8f, 1.0f, 0.8f, 0.4f,  //
    0.6f, 1.0f, 1.0f, 1.0f, 0.6f,  //
    0.4f, 0.8f, 1.0f, 0.8f, 0.4f,  //
    0.0f, 0.4f, 0.6f, 0.4f, 0.0f,
};

constexpr float k7[] = {
    0.0f, 0.0f, 0.4f, 0.6f, 0.4f, 0.0f, 0.0f,  //
    0.0f, 0.6f, 0.8f, 0.9f, 0.8f, 0.6f, 0.0f,  //
    0.4f, 0.8f, 1.0f, 1.0f, 1.0f, 0.8f, 0.4f,  //
    0.6f, 0.9f, 1.0f, 1.0f, 1.0f, 0.9f, 0.6f,  //
    0.4f, 0.8f, 1.0f, 1.0f, 1.0f, 0.8f, 0.4f,  //
    0.0f, 0.6f, 0.8f, 0.9f, 0.8f, 0.6f, 0.0f,  //
    0.0f, 0.0f, 0.4f, 0.6f, 0.4f, 0.0f, 0.0f,
};

constexpr float k9[] = {
    0.0f, 0.0f, 0.3f, 0.5f, 0.6f, 0.5f, 0.3f, 0.0f, 0.0f,  //
    0.0f, 0.5f, 0.8f, 0.9f, 0.9f, 0.9f, 0.8f, 0.5f, 0.0f,  //
    0.3f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.3f,  //
    0.5f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.5f,  //
    0.6f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.6f,  //
    0.5f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.5f,  //
    0.3f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.3f,  //
    0.0f, 0.5f, 0.8f, 0.9f, 0.9f, 0.9f, 0.8f, 0.5f, 0.0f,  //
    0.0f, 0.0f, 0.3f, 0.5f, 0.6f, 0.5f, 0.3f, 0.0f, 0.0f,
};

// The test must match the one in make_taps, or the array size and the number of taps stored would
// differ. For the 5 x 5 table: 25 less 4 zero corners and the centre is 20.
template <int Side>
constexpr int count_taps(const float (&w)[Side * Side]) {
  int n = 0;
  for (int i = 0; i < Side * Side; ++i)
    if (w[i] > 0.0f && i != Side * Side / 2) ++n;
  return n;
}

template <int Side, int N>
constexpr std::array<NrKernelTap, N> make_taps(const float (&w)[Side * Side]) {
  std::array<NrKernelTap, N> taps{};
  int n = 0;
  const int h = Side / 2;
  for (int row = 0; row < Side; ++row)
    for (int col = 0; col < Side; ++col) {
      const float k = w[row * Side + col];
      if (k <= 0.0f || (row == h && col == h)) continue;
      // Offsets are relative to the centre: in the 3 x 3 table, row 0 and column 0 give dx -1, dy
      // -1 with weight 0.5.
      taps[n++] = NrKernelTap{static_cast<int8_t>(col - h), static_cast<int8_t>(row - h), k};
    }
  return taps;
}

constexpr int n3 = count_taps<3>(k3), n5 = count_taps<5>(k5), n7 = count_taps<7>(k7),
              n9 = count_taps<9>(k9);
constexpr auto t3 = make_taps<3, n3>(k3);
constexpr auto t5 = make_taps<5, n5>(k5);
constexpr auto t7 = make_taps<7, n7>(k7);
constexpr auto t9 = make_taps<9, n9>(k9);

// Indexed by the reduction type, so the order matters. The pointers refer to the constant arrays
// above, which live as long as the program.
const NrKernel kernels[kNrKernelTypes] = {
    {1, 3, n3, k3, t3.data()},
    {2, 5, n5, k5, t5.data()},
    {3, 7, n7, k7, t7.data()},
    {4, 9, n9, k9, t9.data()},
};

int held_type(int reduction_type) {
  return reduction_type < 0 ? 0 : reduction_type >= kNrKernelTypes ? kNrKernelTypes - 1 : reduction_type;
}

}  // namespace

const NrKernel &nr_kernel(int reduction_type) { return kernels[held_type(reduction_type)]; }

float nr_kernel_weight(int reduction_type, int dy, int dx) {
  const NrKernel &k = nr_kernel(reduction_type);
  // Without this check a dx past the edge would pick up a weight from the next or previous row.
  if (dy < -k.half || dy > k.half || dx < -k.half || dx > k.half) return 0.0f;
  // For type 1, dy = -1 and dx = 2 give (1 * 5) + 4 = 9, the weight 0.4.
  return k.weights[(dy + k.half) * k.side + dx + k.half];
}
