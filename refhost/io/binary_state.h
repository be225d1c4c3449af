// Compact binary encoding of a SaveTree (big-endian throughout):
//
//   "ZELB" u8 format(1) u32 count item*count
//   item  = 'I' i32 | 'F' u32 float-bits | 'S' u32 length bytes
//         | 'B' u32 id u8 leaf u32 token-length token u32 count item*count
//
// The decoder checks every length and count against the bytes that remain
// before it reads, so damaged data yields an error naming the byte offset
// ("byte 1234: string length 4000000 exceeds the data") and never a read
// out of bounds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "refhost/io/save_tree.h"

namespace refhost {

std::vector<uint8_t> encode_binary(const SaveTree &tree);
DecodedTree decode_binary(std::span<const uint8_t> data);
// True when the bytes start like a binary state.
bool is_binary_state(std::span<const uint8_t> data);

}  // namespace refhost
