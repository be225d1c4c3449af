// Joins the PNG pieces of a frame (each its tile's region, with an alpha
// channel that is opaque where it was shaded) into one opaque RGB PNG of
// the whole frame: the stored codes are copied as they are, at the pieces'
// depth, and the text entries, which the pieces must share, are kept. It
// is written by zel-render's own PNG writer, so a frame merged from tiles
// is the same file as one rendered in one piece.
#pragma once

#include <string>
#include <vector>

#include "tools/zel_farm/piece_file.h"

namespace zel_farm {

// Throws std::runtime_error naming the piece and what is wrong with it
// (unreadable, another size or depth, pixels that were never shaded, other
// text entries); nothing is written then.
void png_merge(const std::vector<PieceFile> &pieces, int width, int height, const std::string &output);

}  // namespace zel_farm
