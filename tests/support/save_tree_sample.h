// A saved-instance tree with every kind of item, nested and leaf blocks and
// awkward values, for the state encoding and reader tests.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "host/host_types.h"
#include "refhost/io/save_tree.h"

namespace zel_test {

inline refhost::SaveTree save_tree_sample() {
  using refhost::SaveItem;
  refhost::SaveTree tree;
  auto &t = tree.items;
  t.push_back(SaveItem::make_i4(130));
  // The lowest int32 has no positive counterpart, so a decoder that parses the digits first and
  // negates afterwards overflows on it.
  t.push_back(SaveItem::make_i4(std::numeric_limits<int32_t>::min()));
  t.push_back(SaveItem::make_fp(0.2f));
  // Compares equal to 0.0f, so only a check of the sign bit shows whether the sign survived.
  t.push_back(SaveItem::make_fp(-0.0f));
  t.push_back(SaveItem::make_str(""));
  // A quoted text form must escape the quotes, the newline and the backslash; 0xDF is a lone byte
  // outside ASCII and is not valid UTF-8.
  t.push_back(SaveItem::make_str("UV \"main\"\nline\\2 \xDF"));
  t.push_back(SaveItem::make_block(
      HOST_ID4('Z', 'V', 'I', 'L'), "ZV_ImageList", false,
      {SaveItem::make_i4(2), SaveItem::make_i4(7), SaveItem::make_i4(0),
       SaveItem::make_block(HOST_ID4('I', 'M', 'A', 'G'), "Image", true,
                            {SaveItem::make_str("/tmp/a b.png")})}));
  // The last two id bytes are the number in the token: 0x07E5 is 2021.
  t.push_back(SaveItem::make_block(HOST_ID4('Z', 'V', 0x07, 0xE5), "ZV_TEX2021", false,
                                   {SaveItem::make_i4(0)}));
  t.push_back(SaveItem::make_block(HOST_ID4('Z', 'V', 'V', 'C'), "ZV_VTextureC", true));
  t.push_back(SaveItem::make_fp(std::numeric_limits<float>::infinity()));
  return tree;
}

}  // namespace zel_test
