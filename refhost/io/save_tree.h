// The in-memory form of one saved instance: a sequence of typed items
// (32-bit integers, 32-bit floats, strings) and nested blocks, exactly as
// the module wrote them through a HostSaveState. The byte encodings
// (binary_state, text_state) turn this tree into bytes and back; the
// LoadReader reads it through a HostLoadState.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace refhost {

// Deeper nesting is refused by the decoders: the module nests three levels
// at most, and a bound keeps damaged data from exhausting the stack.
constexpr int kSaveTreeMaxDepth = 64;

struct SaveItem {
  enum Kind { I4, FP, Str, Block };
  Kind kind = I4;
  int32_t i4 = 0;
  float fp = 0.0f;
  std::string text;   // the string of a Str, the token of a Block
  uint32_t id = 0;    // Block: four-character identifier
  bool leaf = false;  // Block
  std::vector<SaveItem> items;  // Block content

  static SaveItem make_i4(int32_t v);
  static SaveItem make_fp(float v);
  static SaveItem make_str(std::string s);
  static SaveItem make_block(uint32_t id, std::string token, bool leaf,
                             std::vector<SaveItem> items = {});
};

// Floats compare by their bits: NaN equals the same NaN, -0 differs from 0.
bool operator==(const SaveItem &a, const SaveItem &b);

struct SaveTree {
  std::vector<SaveItem> items;
};

bool operator==(const SaveTree &a, const SaveTree &b);

// Result of decoding bytes. On failure `error` says where and what, and
// `tree` holds the items decoded before the damage (reads past them come
// up short).
struct DecodedTree {
  SaveTree tree;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Four-character identifier as text ("ZVIL"), or 0x%08X when it has bytes
// that are not printable.
std::string save_tree_id_text(uint32_t id);

}  // namespace refhost
