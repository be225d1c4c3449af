// Both encodings give back exactly the tree they were given: every item
// type, awkward strings, float bit patterns and nesting.
#include "refhost/io/save_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>

#include "host/host_types.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/text_state.h"
#include "tests/support/save_tree_sample.h"

namespace {

using refhost::SaveItem;
using refhost::SaveTree;

// Pairs a name for failure messages with a function that encodes a tree and decodes it again, so
// one test body can serve each encoding.
struct Encoding {
  const char *name;
  std::function<refhost::DecodedTree(const SaveTree &)> round_trip;
};

// The round-trip tests loop over this table, so an encoding added here is covered by them with no
// other change.
const Encoding kEncodings[] = {
    {"binary", [](const SaveTree &t) { return refhost::decode_binary(refhost::encode_binary(t)); }},
    {"text", [](const SaveTree &t) { return refhost::decode_text(refhost::encode_text(t)); }},
};

// Reinterprets the pattern instead of converting the number: bits(1) is the smallest subnormal,
// not 1.0f. This is how NaNs with a chosen payload are made.
float bits(uint32_t b) { return std::bit_cast<float>(b); }

struct Case {
  const char *name;
  SaveTree tree;
};

std::vector<Case> cases() {
  // The last two bytes are not printable ASCII, so the text encoding cannot simply write this
  // identifier as four letters.
  const uint32_t zvtex = HOST_ID4('Z', 'V', 0x07, 0xE5);
  // The entries aim at the text form above all. Strings hold quotes, backslashes, line ends and a
  // fake block end, and one identifier reads like the start of a hex number. The string with a
  // zero byte needs its explicit length 6, or it would stop after "nul". Values such as 1.0f /
  // 3.0f come back as a neighbouring float if too few digits are written.
  std::vector<Case> c = {
      {"empty tree", {}},
      {"I4 extremes", {{SaveItem::make_i4(0), SaveItem::make_i4(-1),
                        SaveItem::make_i4(std::numeric_limits<int32_t>::min()),
                        SaveItem::make_i4(std::numeric_limits<int32_t>::max())}}},
      {"FP specials", {{SaveItem::make_fp(0.0f), SaveItem::make_fp(-0.0f),
                        SaveItem::make_fp(std::numeric_limits<float>::infinity()),
                        SaveItem::make_fp(-std::numeric_limits<float>::infinity()),
                        SaveItem::make_fp(std::numeric_limits<float>::quiet_NaN()),
                        SaveItem::make_fp(bits(0xFFC00001u)),  // negative NaN with payload
                        SaveItem::make_fp(bits(0x7F800001u)),  // signalling NaN
                        SaveItem::make_fp(bits(0x00000001u)),  // smallest subnormal
                        SaveItem::make_fp(bits(0x007FFFFFu)),  // largest subnormal
                        SaveItem::make_fp(std::numeric_limits<float>::max()),
                        SaveItem::make_fp(std::numeric_limits<float>::min()),
                        SaveItem::make_fp(0.1f), SaveItem::make_fp(1.0f / 3.0f),
                        SaveItem::make_fp(16777217.0f)}}},
      {"strings", {{SaveItem::make_str(""), SaveItem::make_str("plain"),
                    SaveItem::make_str("quote \" backslash \\ end\\"),
                    SaveItem::make_str("new\nline\r\ttab"), SaveItem::make_str("\xDF\x80\xFF\x7F"),
                    SaveItem::make_str(std::string("nul\0in", 6)), SaveItem::make_str("  spaced  "),
                    SaveItem::make_str("\"}\n{ ZVIL \"x\"\nend")}}},
      {"empty blocks, leaf and not", {{SaveItem::make_block(HOST_ID4('Z', 'V', 'I', 'L'), "", false),
                                       SaveItem::make_block(HOST_ID4('Z', 'V', 'V', 'C'), "t", true)}}},
      {"odd identifiers", {{SaveItem::make_block(zvtex, "ZV_TEX2021", false),
                            SaveItem::make_block(HOST_ID4(' ', '"', '\\', '}'), "x", false),
                            SaveItem::make_block(0, "zero id", true),
                            SaveItem::make_block(HOST_ID4('0', 'x', '1', '2'), "hex-like", false)}}},
      {"sample", zel_test::save_tree_sample()},
  };
  // Nesting down to the decoders' limit.
  SaveItem deep = SaveItem::make_block(HOST_ID4('D', 'E', 'E', 'P'), "deepest", true,
                                       {SaveItem::make_i4(1)});
  // Starts from one block and wraps it 63 more times, as the limit is 64, so the innermost of the
  // 64 blocks sits exactly at the limit. Items before and after the inner block show that reading
  // resumes properly when a level closes, and the leaf flag alternates to show that it is kept per
  // block.
  for (int d = 1; d < refhost::kSaveTreeMaxDepth; ++d)
    deep = SaveItem::make_block(HOST_ID4('D', 'E', 'E', 'P'), "level", d % 2 == 0,
                                {SaveItem::make_fp(d), std::move(deep), SaveItem::make_i4(d)});
  c.push_back({"nested to the limit", {{std::move(deep)}}});
  return c;
}

TEST(SaveTreeRoundTrip, EveryEncodingGivesBackTheTreeExactly) {
  for (const Encoding &encoding : kEncodings) {
    for (const Case &c : cases()) {
      const refhost::DecodedTree back = encoding.round_trip(c.tree);
      EXPECT_TRUE(back.ok()) << encoding.name << " / " << c.name << ": " << back.error;
      // A mismatch prints the decoded tree as text, whichever encoding was used, so it can be
      // read.
      EXPECT_TRUE(back.tree == c.tree) << encoding.name << " / " << c.name << "\n"
                                       << refhost::encode_text(back.tree);
    }
  }
}

TEST(SaveTreeRoundTrip, EveryEncodingKeepsTheBitsOfSpreadFloatPatterns) {
  SaveTree tree;
  // A deterministic spread over all exponents, signs and mantissas.
  uint32_t x = 0x12345678u;
  for (int k = 0; k < 20000; ++k) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same in each run and a failing
    // item number can be reproduced. The multiplier is one more than a multiple of 4 and the
    // addend is odd, which gives the full period: the 20000 patterns are all different.
    x = x * 1664525u + 1013904223u;
    tree.items.push_back(SaveItem::make_fp(bits(x)));
  }
  for (const Encoding &encoding : kEncodings) {
    const refhost::DecodedTree back = encoding.round_trip(tree);
    ASSERT_TRUE(back.ok()) << encoding.name << ": " << back.error;
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same k.
    ASSERT_EQ(back.tree.items.size(), tree.items.size());
    // Compares the bits as integers. As floats, a NaN would differ from itself and 0.0f would
    // equal -0.0f.
    for (std::size_t k = 0; k < tree.items.size(); ++k)
      ASSERT_EQ(std::bit_cast<uint32_t>(back.tree.items[k].fp), std::bit_cast<uint32_t>(tree.items[k].fp))
          << encoding.name << " item " << k;
  }
}

TEST(SaveTreeRoundTrip, NestingBeyondTheLimitIsRefusedByBothDecoders) {
  SaveItem deep = SaveItem::make_block(HOST_ID4('D', 'E', 'E', 'P'), "x", true);
  // One block wrapped 64 times makes 65 levels, one more than the decoders accept. The innermost
  // block is empty, so the limit applies to the block itself and not just to items inside it.
  for (int d = 0; d < refhost::kSaveTreeMaxDepth; ++d)
    deep = SaveItem::make_block(HOST_ID4('D', 'E', 'E', 'P'), "x", false, {std::move(deep)});
  const SaveTree tree{{std::move(deep)}};
  for (const Encoding &encoding : kEncodings) {
    const refhost::DecodedTree back = encoding.round_trip(tree);
    // Both decoders have to use this same wording, while the position in front of it may differ.
    EXPECT_NE(back.error.find("nested deeper than 64"), std::string::npos)
        << encoding.name << ": " << back.error;
  }
}

// Tree equality has to be this strict for the round-trip tests to mean anything: a numeric
// comparison would accept a lost minus sign on zero and reject a NaN that was kept correctly.
TEST(SaveTreeEquality, ComparesFloatsByBits) {
  EXPECT_FALSE(SaveTree{{SaveItem::make_fp(0.0f)}} == SaveTree{{SaveItem::make_fp(-0.0f)}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(SaveTree{{SaveItem::make_fp(nan)}} == SaveTree{{SaveItem::make_fp(nan)}});
  // The item type counts as well: an I4 of 1 and an FP of 1.0f are different items.
  EXPECT_FALSE(SaveTree{{SaveItem::make_i4(1)}} == SaveTree{{SaveItem::make_fp(1.0f)}});
}

}  // namespace
