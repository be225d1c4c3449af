// The fixed anti-aliasing pattern: N sample offsets inside a pixel, the same
// for every pixel, frame and thread count, so renders are deterministic.
// One sample sits at the pixel's centre; more follow a Hammersley set
// (x stratified, y by the base-2 radical inverse), which covers the pixel
// evenly for every N.
#pragma once

#include <array>
#include <vector>

namespace refhost {

std::vector<std::array<double, 2>> sample_pattern(int count);

}  // namespace refhost
