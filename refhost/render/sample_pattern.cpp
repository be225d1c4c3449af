// Fixed per-pixel sample offsets.
#include "refhost/render/sample_pattern.h"

#include <algorithm>
#include <cstdint>

namespace refhost {

namespace {

double radical_inverse2(uint32_t i) {
  // Bit reversal of i, read as a binary fraction.
  i = (i << 16) | (i >> 16);
  i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
  i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
  i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
  i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
  return static_cast<double>(i) / 4294967296.0;
}

}  // namespace

std::vector<std::array<double, 2>> sample_pattern(int count) {
  count = std::max(1, count);
  std::vector<std::array<double, 2>> out;
  out.reserve(static_cast<size_t>(count));
  if (count == 1) {
    out.push_back({0.5, 0.5});
    return out;
  }
  // Offset by half a stratum so that no sample lies on a pixel edge.
  double shift = 0.5 / count;
  for (int i = 0; i < count; ++i) {
    double y = radical_inverse2(static_cast<uint32_t>(i)) + shift;
    out.push_back({(i + 0.5) / count, y >= 1.0 ? y - 1.0 : y});
  }
  return out;
}

}  // namespace refhost
