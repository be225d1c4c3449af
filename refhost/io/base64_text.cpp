// Base64 encoding and strict decoding.
#include "refhost/io/base64_text.h"

namespace refhost {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values follow the position in kAlphabet: 'A' is 0, 'a' 26, '0' 52. '=' gives -1 like a stray
// character, so the decoder deals with valid padding before it calls this.
int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Keeps error messages printable: bytes outside 0x20 to 0x7E appear as two hex digits. The
// unsigned copy keeps the table indexes in range for bytes above 0x7F.
std::string char_text(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  static const char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

}  // namespace

std::string base64_text_encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  // One left-over byte gives two characters and "==", two give three and "=". The missing bits are
  // zero: 0x4D alone splits into 19 and 16, "TQ==".
  if (rest > 0) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool base64_text_decode(std::string_view text, std::vector<uint8_t> &bytes, std::string &error) {
  bytes.clear();
  error.clear();
  // Empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) {
    error = "length " + std::to_string(text.size()) + " is not a multiple of 4 (cut off?)";
    return false;
  }
  bytes.reserve(text.size() / 4 * 3);
  for (size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    int pad = 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[g + k];
      // Padding counts only in the last two places of the final group; elsewhere '=' falls through
      // to digit_value and is refused.
      if (c == '=' && last && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      int d = digit_value(c);
      // The pad test refuses a digit after padding, as in "TQ=A".
      if (d < 0 || pad > 0) {
        error = "character " + std::to_string(g + k + 1) + ": " + char_text(c) +
                (c == '=' ? " (padding) only ends the text" : " is not a base64 character");
        return false;
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    // The casts keep the low 8 of the 24 bits; each '=' drops one byte from the end.
    bytes.push_back(static_cast<uint8_t>(v >> 16));
    if (pad < 2) bytes.push_back(static_cast<uint8_t>(v >> 8));
    if (pad < 1) bytes.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace refhost
