/*
 * Builds the typed items of a save tree, compares trees in depth and spells block identifiers as
 * text. Each maker fills just the fields its kind uses and leaves the rest at their defaults.
 */
#include "refhost/io/save_tree.h"

#include <bit>
#include <cstdio>

namespace refhost {

SaveItem SaveItem::make_i4(int32_t v) {
  SaveItem item;
  item.kind = I4;
  item.i4 = v;
  return item;
}

SaveItem SaveItem::make_fp(float v) {
  SaveItem item;
  item.kind = FP;
  item.fp = v;
  return item;
}

SaveItem SaveItem::make_str(std::string s) {
  SaveItem item;
  item.kind = Str;
  item.text = std::move(s);
  return item;
}

SaveItem SaveItem::make_block(uint32_t id, std::string token, bool leaf,
                              std::vector<SaveItem> items) {
  SaveItem item;
  item.kind = Block;
  item.id = id;
  item.text = std::move(token);
  item.leaf = leaf;
  item.items = std::move(items);
  return item;
}

// Only the fields that belong to the kind are compared; for blocks the vector comparison comes
// back here for each child.
bool operator==(const SaveItem &a, const SaveItem &b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case SaveItem::I4:
      return a.i4 == b.i4;
    case SaveItem::FP:
      return std::bit_cast<uint32_t>(a.fp) == std::bit_cast<uint32_t>(b.fp);
    case SaveItem::Str:
      return a.text == b.text;
    case SaveItem::Block:
      return a.id == b.id && a.text == b.text && a.leaf == b.leaf && a.items == b.items;
  }
  return false;
}

bool operator==(const SaveTree &a, const SaveTree &b) { return a.items == b.items; }

// Goes from the highest byte down: 0x5A56494C gives "ZVIL". For 0x5A5607E5 the third byte, 07, is
// not plain, so the "ZV" gathered so far is dropped and the whole number is returned as hex.
std::string save_tree_id_text(uint32_t id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char c = static_cast<unsigned char>(id >> shift);
    // Letters, digits and '_' print as themselves; anything else (spaces,
    // quotes, the binary index of "ZV" blocks) makes the whole id hex.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '_';
    if (!plain) {
      char hex[11];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(id));
      return hex;
    }
    text += static_cast<char>(c);
  }
  return text;
}

}  // namespace refhost
