/*
 * Pins the text form of a save tree from both sides. Encoding is compared with one exact string,
 * while decoding is tried on loosely laid out text, on a table of damaged inputs and on the
 * prefixes of an encoded sample. The decoder reports trouble through the error string of its
 * result, and the tests expect that string to begin with the number of the offending line.
 */
#include "refhost/io/text_state.h"

#include <gtest/gtest.h>

#include "host/host_types.h"
#include "tests/support/save_tree_sample.h"

namespace {

using refhost::SaveItem;

TEST(TextState, WritesOneItemPerLineWithIndentedBlocks) {
  // The second block's identifier holds the bytes 0x07 and 0xE5, which are not printable ASCII, so
  // it is expected in hex as 0x5A5607E5 (0x5A is 'Z', 0x56 is 'V'), while the first stays ZVIL.
  // The true flag on that block comes out as the word leaf.
  refhost::SaveTree tree{{SaveItem::make_i4(130), SaveItem::make_fp(0.2f),
                          SaveItem::make_str("a\"b\xDF"),
                          SaveItem::make_block(HOST_ID4('Z', 'V', 'I', 'L'), "ZV_ImageList", false,
                                               {SaveItem::make_i4(0)}),
                          SaveItem::make_block(HOST_ID4('Z', 'V', 0x07, 0xE5), "ZV_TEX2021", true)}};
  EXPECT_EQ(refhost::encode_text(tree),
            "ZELT 1\n"
            "I4 130\n"
            "FP 0.2\n"
            "Str \"a\\\"b\\xDF\"\n"
            "{ ZVIL \"ZV_ImageList\"\n"
            "  I4 0\n"
            "}\n"
            "{ 0x5A5607E5 \"ZV_TEX2021\" leaf\n"
            "}\n"
            "end\n");
}

TEST(TextState, AcceptsHandWrittenVariations) {
  // CR-LF line ends, blank lines, other indentation, no final newline.
  const auto decoded = refhost::decode_text(
      "ZELT 1\r\n\r\nI4 -5\r\n{ ABCD \"t\"\r\n\tFP 1e3\r\n      }\r\nend");
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  const refhost::SaveTree expected{
      {SaveItem::make_i4(-5),
       SaveItem::make_block(HOST_ID4('A', 'B', 'C', 'D'), "t", false, {SaveItem::make_fp(1000.0f)})}};
  EXPECT_TRUE(decoded.tree == expected);
}

TEST(TextState, DamagedTextGivesAnErrorNamingTheLine) {
  struct Case {
    const char *text;
    const char *error;
  };
  // Each error is only the start of the expected message. 2147483648 is one more than an int32 can
  // hold, so it must be refused rather than wrapped.
  const Case cases[] = {
      {"", "line 1: not a text state (no \"ZELT 1\" line)"},
      {"\n\n", "line 2: not a text state (no \"ZELT 1\" line)"},
      {"ZELB\n", "line 1: not a text state"},
      {"ZELT 1\nI5 3\nend\n", "line 2: unknown item 'I5'"},
      {"ZELT 1\nI4 3x\nend\n", "line 2: bad I4 value '3x'"},
      {"ZELT 1\nI4 2147483648\nend\n", "line 2: bad I4 value"},
      {"ZELT 1\nFP nan\nend\n", "line 2: bad FP value 'nan'"},
      {"ZELT 1\nFP \nend\n", "line 2: FP without a value"},
      {"ZELT 1\nStr \"abc\nend\n", "line 2: string without its closing quote"},
      {"ZELT 1\nStr \"a\\q\"\nend\n", "line 2: unknown escape \\q in a string"},
      {"ZELT 1\nStr \"a\\x4\"\nend\n", "line 2: bad \\x escape in a string"},
      {"ZELT 1\nStr \"a\" b\nend\n", "line 2: text after the string"},
      {"ZELT 1\n{ ZVI \"x\"\n}\nend\n", "line 2: bad block identifier 'ZVI'"},
      {"ZELT 1\n{ 0x5A56G7E5 \"x\"\n}\nend\n", "line 2: bad block identifier"},
      {"ZELT 1\n{ ZVIL \"x\" lef\n}\nend\n", "line 2: text after the block token"},
      {"ZELT 1\n}\nend\n", "line 2: '}' with no block open"},
      {"ZELT 1\n{ ZVIL \"x\"\nend\n", "line 3: 'end' inside block ZVIL"},
      {"ZELT 1\n{ ZVIL \"x\"\n", "line 2: the data ends inside block ZVIL"},
      {"ZELT 1\nI4 1\n", "line 2: the data ends before 'end'"},
      {"ZELT 1\nend\nI4 1\n", "line 3: text after 'end'"},
  };
  for (const Case &c : cases) {
    const refhost::DecodedTree decoded = refhost::decode_text(c.text);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Text that decoded without an error would give npos and fail here too.
    EXPECT_EQ(decoded.error.rfind(c.error, 0), 0u) << "text: " << c.text << "\ngot: " << decoded.error;
  }
}

TEST(TextState, EveryTruncationIsAnError) {
  const std::string full = refhost::encode_text(zel_test::save_tree_sample());
  // Only the final newline may go missing.
  for (std::size_t n = 0; n + 1 < full.size(); ++n) {
    const refhost::DecodedTree decoded = refhost::decode_text(full.substr(0, n));
    ASSERT_FALSE(decoded.ok()) << "prefix of " << n << " bytes decoded";
    ASSERT_EQ(decoded.error.rfind("line ", 0), 0u) << decoded.error;
  }
}

}  // namespace
