// Joins the OpenEXR pieces of a frame (each a data window of the whole
// frame) into one file of the whole frame: every channel of every layer in
// its own pixel type, copied value for value, and the first piece's header
// with each attribute the pieces must agree on checked against the others.
// "renderTime" is the only attribute that may differ; the merged file holds
// the pieces' sum. The pieces must tile the width x height frame exactly.
#pragma once

#include <string>
#include <vector>

#include "tools/zel_farm/piece_file.h"

namespace zel_farm {

// Throws std::runtime_error naming the piece and what is wrong with it
// (unreadable, another frame size, another region, other channels or
// attributes); nothing is written then.
void exr_merge(const std::vector<PieceFile> &pieces, int width, int height, const std::string &output);

}  // namespace zel_farm
