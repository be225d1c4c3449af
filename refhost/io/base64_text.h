// Base64 (the standard alphabet, '=' padding) for binary states stored in
// JSON scene files. Decoding refuses anything that is not exactly such
// text (stray characters, wrong padding, a cut-off group) with an error
// naming the character position, so a damaged state never half-loads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace refhost {

std::string base64_text_encode(std::span<const uint8_t> bytes);
// False with `error` set ("character 17: 'ä' is not a base64 character")
// when the text is not valid base64.
bool base64_text_decode(std::string_view text, std::vector<uint8_t> &bytes, std::string &error);

}  // namespace refhost
