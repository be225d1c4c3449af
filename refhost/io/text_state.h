// Readable text encoding of a SaveTree, one item per line, blocks indented
// by two spaces:
//
//   ZELT 1
//   I4 130
//   FP 0.2
//   Str "ZV \"UV\"\n"
//   { ZVIL "ZV_ImageList"
//     I4 0
//   }
//   { 0x5A5607E5 "ZV_TEX2021" leaf
//   }
//   end
//
// Floats print in their shortest round-tripping form (inf, -inf, -0 as
// such; NaN as nan(0x7FC00000) with its bits). Strings escape \" \\ \n \r
// \t and every other byte below 0x20 or from 0x7F up as \xHH, so a file is
// plain ASCII. The closing "end" line makes a cut-off file an error.
// Errors name the line ("line 7: unknown item 'I5'").
#pragma once

#include <string>
#include <string_view>

#include "refhost/io/save_tree.h"

namespace refhost {

std::string encode_text(const SaveTree &tree);
DecodedTree decode_text(std::string_view text);
bool is_text_state(std::string_view text);

}  // namespace refhost
