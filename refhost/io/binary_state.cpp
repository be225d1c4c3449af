/*
 * Turns a SaveTree into a flat run of bytes and back. Encoding appends to a single vector, and
 * put_items calls itself for the children of a block. Decoding moves a cursor over the input, and
 * Decoder::items mirrors put_items tag by tag, so the two must change together. A failed read
 * returns false up through the nested calls, and the first message ends up in the result beside
 * the items decoded until then.
 */
#include "refhost/io/binary_state.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

namespace refhost {

namespace {

// is_binary_state looks at these four bytes alone, so data with an unknown format byte still
// counts as a binary state and gets its error from decode_binary.
constexpr uint8_t kMagic[4] = {'Z', 'E', 'L', 'B'};
constexpr uint8_t kFormat = 1;
constexpr uint8_t kTagI4 = 'I', kTagFP = 'F', kTagStr = 'S', kTagBlock = 'B';

void put_u8(std::vector<uint8_t> &out, uint8_t v) { out.push_back(v); }

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
  // Shifting makes the output independent of the machine's byte order: 0x01020304 goes out as 01
  // 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// With the length in front, the text may hold any byte, zeros included, and needs no terminator.
void put_bytes(std::vector<uint8_t> &out, const std::string &s) {
  put_u32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

void put_items(std::vector<uint8_t> &out, const std::vector<SaveItem> &items) {
  put_u32(out, static_cast<uint32_t>(items.size()));
  for (const SaveItem &item : items) {
    switch (item.kind) {
      case SaveItem::I4:
        put_u8(out, kTagI4);
        put_u32(out, static_cast<uint32_t>(item.i4));
        break;
      case SaveItem::FP:
        put_u8(out, kTagFP);
        // The bit pattern is stored, so nothing is rounded: 1.0 goes out as 3F 80 00 00.
        put_u32(out, std::bit_cast<uint32_t>(item.fp));
        break;
      case SaveItem::Str:
        put_u8(out, kTagStr);
        put_bytes(out, item.text);
        break;
      case SaveItem::Block:
        put_u8(out, kTagBlock);
        put_u32(out, item.id);
        put_u8(out, item.leaf ? 1 : 0);
        put_bytes(out, item.text);
        // The children carry their own count and come last, the order in which Decoder::items
        // reads them.
        put_items(out, item.items);
        break;
    }
  }
}

// Reads with every length checked against what remains; the first problem
// is kept and stops the decoding.
class Decoder {
 public:
  // `start` must not exceed the data size, or remaining() would wrap around; decode_binary tests
  // for the header first.
  Decoder(std::span<const uint8_t> data, std::size_t start) : data_(data), pos_(start) {}

  bool fail(std::size_t at, const std::string &what) {
    if (error_.empty()) error_ = "byte " + std::to_string(at) + ": " + what;
    return false;
  }
  const std::string &error() const { return error_; }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

  bool u8(uint8_t &v, const char *what) {
    if (remaining() < 1) return fail(pos_, std::string("data ends inside ") + what);
    v = data_[pos_++];
    return true;
  }

  bool u32(uint32_t &v, const char *what) {
    // Testing for all four bytes at once leaves the cursor at the start of the number on failure.
    if (remaining() < 4) return fail(pos_, std::string("data ends inside ") + what);
    v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | data_[pos_++];
    return true;
  }

  bool bytes(std::string &s, const char *what) {
    const std::size_t at = pos_;
    uint32_t length = 0;
    if (!u32(length, what)) return false;
    // Comparing with remaining() avoids a sum that could overflow, and doing it before assign
    // keeps a damaged length from causing a huge allocation. The error names the offset of the
    // length field, not of the text.
    if (length > remaining())
      return fail(at, std::string(what) + " " + std::to_string(length) + " exceeds the data (" +
                          std::to_string(remaining()) + " bytes left)");
    s.assign(reinterpret_cast<const char *>(data_.data() + pos_), length);
    pos_ += length;
    return true;
  }

  // Appends items to `out` as they are decoded, so that on failure `out`
  // holds everything before the damage.
  bool items(std::vector<SaveItem> &out, int depth) {
    uint32_t count = 0;
    if (!u32(count, "an item count")) return false;
    // No memory is reserved from the count, so a damaged, huge one just runs into the end-of-data
    // error at the first missing item.
    for (uint32_t k = 0; k < count; ++k) {
      const std::size_t at = pos_;
      uint8_t tag = 0;
      if (remaining() < 1)
        return fail(at, "data ends before item " + std::to_string(k + 1) + " of " +
                            std::to_string(count) + " at depth " + std::to_string(depth));
      u8(tag, "an item tag");
      switch (tag) {
        case kTagI4: {
          uint32_t v = 0;
          if (!u32(v, "an I4 item")) return false;
          out.push_back(SaveItem::make_i4(static_cast<int32_t>(v)));
          break;
        }
        case kTagFP: {
          uint32_t v = 0;
          if (!u32(v, "an FP item")) return false;
          out.push_back(SaveItem::make_fp(std::bit_cast<float>(v)));
          break;
        }
        case kTagStr: {
          std::string s;
          if (!bytes(s, "string length")) return false;
          out.push_back(SaveItem::make_str(std::move(s)));
          break;
        }
        case kTagBlock: {
          // Bounds the recursion, so that damaged data cannot exhaust the stack. Top-level items
          // are at depth 0, the children of a top-level block at depth 1.
          if (depth + 1 > kSaveTreeMaxDepth)
            return fail(at, "blocks nested deeper than " + std::to_string(kSaveTreeMaxDepth));
          uint32_t id = 0;
          uint8_t leaf = 0;
          std::string token;
          if (!u32(id, "a block identifier")) return false;
          const std::size_t leaf_at = pos_;
          if (!u8(leaf, "a block leaf flag")) return false;
          if (leaf > 1)
            return fail(leaf_at, "block leaf flag " + std::to_string(leaf) + " is not 0 or 1");
          if (!bytes(token, "block token length")) return false;
          // The block is appended before its children are read, so a failure inside it keeps the
          // part already decoded. The reference to its items stays valid because the nested call
          // grows only that inner vector.
          out.push_back(SaveItem::make_block(id, std::move(token), leaf == 1));
          if (!items(out.back().items, depth + 1)) return false;
          break;
        }
        default: {
          char hex[8];
          std::snprintf(hex, sizeof hex, "0x%02X", tag);
          return fail(at, std::string("unknown item tag ") + hex);
        }
      }
    }
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::vector<uint8_t> encode_binary(const SaveTree &tree) {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  put_u8(out, kFormat);
  put_items(out, tree.items);
  return out;
}

bool is_binary_state(std::span<const uint8_t> data) {
  // The size test must come first, as std::equal reads four bytes from the data.
  return data.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), data.begin());
}

DecodedTree decode_binary(std::span<const uint8_t> data) {
  DecodedTree result;
  if (!is_binary_state(data)) {
    result.error = "byte 0: not a binary state (no \"ZELB\" header)";
    return result;
  }
  Decoder decoder(data, sizeof kMagic);
  uint8_t format = 0;
  // Both a missing and an unknown format byte leave a message in the decoder, which the next
  // condition tests before reading items. Offset 4 is the byte right behind the header.
  if (decoder.u8(format, "the format byte") && format != kFormat)
    decoder.fail(4, "unknown binary state format " + std::to_string(format));
  // Trailing bytes are reported only when all items were read. The tree keeps its items even on an
  // error, so callers must look at `error`.
  if (decoder.error().empty() && decoder.items(result.tree.items, 0) && decoder.remaining() != 0)
    decoder.fail(decoder.pos(),
                 std::to_string(decoder.remaining()) + " bytes after the end of the data");
  result.error = decoder.error();
  return result;
}

}  // namespace refhost
