/*
 * Pins the binary encoding of a save tree byte by byte, then checks how the decoder treats damaged
 * data. decode_binary reports damage through an error text that starts with a byte offset, and it
 * keeps the items read before the damage. The later tests hand such a partial tree to a
 * LoadReader, whose reads go through the function pointers in its state and come up short at the
 * cut.
 */
#include "refhost/io/binary_state.h"

#include <gtest/gtest.h>

#include "refhost/io/load_reader.h"
#include "tests/support/save_tree_sample.h"

namespace {

using refhost::SaveItem;

// Takes ints so that characters and numbers can share one list; the cast keeps the low 8 bits of
// each.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(BinaryState, LayoutIsTaggedAndBigEndian) {
  refhost::SaveTree tree{{SaveItem::make_i4(0x01020304), SaveItem::make_fp(1.0f),
                          SaveItem::make_str("ab"),
                          SaveItem::make_block(HOST_ID4('Z', 'V', 'I', 'L'), "T", true)}};
  // After the four letters come a format byte and a 4-byte item count, here 4. A block is its tag,
  // identifier, leaf flag, name length, name and child count, so the closing four zeros mean no
  // children. 1.0f is stored as its bit pattern 3F800000.
  const auto expected = bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 4,  //
                               'I', 1, 2, 3, 4,                     //
                               'F', 0x3F, 0x80, 0, 0,               //
                               'S', 0, 0, 0, 2, 'a', 'b',           //
                               'B', 'Z', 'V', 'I', 'L', 1, 0, 0, 0, 1, 'T', 0, 0, 0, 0});
  EXPECT_EQ(refhost::encode_binary(tree), expected);
}

TEST(BinaryState, DamagedDataGivesAnErrorNamingTheByte) {
  struct Case {
    std::vector<uint8_t> data;
    const char *error;
  };
  // Offsets count from 0 and the header takes 9 bytes, so the first item's tag is byte 9 and its
  // content starts at byte 10. In the string case the length 00 3D 09 00 is 4000000 with nothing
  // behind it, and the error points at the length field. The last case claims 4294967295 items,
  // and the decoder has to stop at the first absent one.
  const Case cases[] = {
      {bytes({'Z', 'E', 'L'}), "byte 0: not a binary state"},
      {bytes({'Z', 'E', 'L', 'B'}), "byte 4: data ends inside the format byte"},
      {bytes({'Z', 'E', 'L', 'B', 2, 0, 0, 0, 0}), "byte 4: unknown binary state format 2"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 1, 'S', 0, 0x3D, 0x09, 0}),
       "byte 10: string length 4000000 exceeds the data (0 bytes left)"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 1, 'Q'}), "byte 9: unknown item tag 0x51"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 2, 'I', 0, 0, 0, 1}),
       "byte 14: data ends before item 2 of 2 at depth 0"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 1, 'I', 0, 0}), "byte 10: data ends inside an I4 item"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 1, 'B', 'A', 'B', 'C', 'D', 7}),
       "byte 14: block leaf flag 7 is not 0 or 1"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0, 0, 0, 0, 0xAA}), "byte 9: 1 bytes after the end of the data"},
      {bytes({'Z', 'E', 'L', 'B', 1, 0xFF, 0xFF, 0xFF, 0xFF}),
       "byte 9: data ends before item 1 of 4294967295 at depth 0"},
  };
  for (const Case &c : cases) {
    const refhost::DecodedTree decoded = refhost::decode_binary(c.data);
    // rfind with start position 0 matches at the very beginning or not at all, so this is a prefix
    // test.
    EXPECT_EQ(decoded.error.rfind(c.error, 0), 0u) << "got: " << decoded.error;
  }
}

TEST(BinaryState, EveryTruncationIsAnErrorAndKeepsOnlyWhatCameBefore) {
  const auto full = refhost::encode_binary(zel_test::save_tree_sample());
  // Stops one byte short of the full size, because the complete data would decode without error.
  for (std::size_t n = 0; n < full.size(); ++n) {
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
    const refhost::DecodedTree decoded = refhost::decode_binary(cut);
    ASSERT_FALSE(decoded.ok()) << "prefix of " << n << " bytes decoded";
    ASSERT_EQ(decoded.error.rfind("byte ", 0), 0u) << decoded.error;
    // Reading the damaged data is safe and comes up short at the cut.
    refhost::LoadReader reader(decoded);
    const HostLoadState *state = reader.state();
    int32_t values[4] = {1, 1, 1, 1};
    int total = 0;
    for (int guard = 0; guard < 64; ++guard) total += state->readI4(state->readData, values, 4);
    // The sample starts with two I4 items followed by an FP. A mismatched item is not consumed, so
    // the repeated calls stay stuck there and the total cannot pass 2, wherever the cut falls.
    EXPECT_LE(total, 2);
    EXPECT_FALSE(reader.error().empty());
  }
}

TEST(BinaryState, TruncatedSampleStillReadsTheItemsBeforeTheCut) {
  const auto full = refhost::encode_binary(zel_test::save_tree_sample());
  // Header 9 bytes, two I4 and two FP items of 5, the empty string of 5;
  // cut three bytes into the second string's text.
  const std::size_t second_string = 9 + 4 * 5 + 5;
  // The second string's tag is byte 34, its length fills bytes 35 to 38 and its text starts at 39.
  // Cutting at 34 + 5 + 3 = 42 leaves 3 of its 18 text bytes, hence the error at byte 35.
  const std::vector<uint8_t> cut(full.begin(), full.begin() + second_string + 5 + 3);
  refhost::LoadReader reader(refhost::decode_binary(cut));
  EXPECT_EQ(reader.error(), "byte 35: string length 18 exceeds the data (3 bytes left)");
  const HostLoadState *state = reader.state();
  int32_t ints[2];
  float floats[2];
  char buf[8];
  EXPECT_EQ(state->readI4(state->readData, ints, 2), 2);
  EXPECT_EQ(ints[0], 130);
  EXPECT_EQ(state->readFP(state->readData, floats, 2), 2);
  EXPECT_EQ(state->readStr(state->readData, buf, sizeof buf), 0);
  EXPECT_EQ(state->readStr(state->readData, buf, sizeof buf), -1);
  EXPECT_EQ(state->readI4(state->readData, ints, 1), 0);
  // The empty string returned its length 0, which is a success. The two short reads are the -1 for
  // the damaged string and the I4 asked for at the end.
  EXPECT_EQ(reader.short_reads(), 2);
}

}  // namespace
