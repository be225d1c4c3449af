/*
 * Runs short byte strings through the encoder and decoder in both directions, then feeds the
 * decoder broken text. A refusal has to return false and name the first bad character, with
 * positions counted from 1.
 */
#include "refhost/io/base64_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace refhost {
namespace {

TEST(Base64Text, KnownTextsEncodeAndDecodeBack) {
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal, so the zero byte in the last case is kept.
  // Its bytes FF FE 00 split into the 6-bit values 63, 63, 56, 0, giving "//4A".
  const std::pair<std::string_view, const char *> cases[] = {
      {""sv, ""}, {"f"sv, "Zg=="}, {"fo"sv, "Zm8="}, {"foo"sv, "Zm9v"}, {"foob"sv, "Zm9vYg=="},
      {"fooba"sv, "Zm9vYmE="}, {"foobar"sv, "Zm9vYmFy"}, {"\xff\xfe\x00"sv, "//4A"}};
  for (auto [plain, coded] : cases) {
    std::vector<uint8_t> in(plain.begin(), plain.end());
    EXPECT_EQ(base64_text_encode(in), coded);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(base64_text_decode(coded, out, error)) << error;
    EXPECT_EQ(out, in);
  }
}

TEST(Base64Text, DamagedTextIsRefusedWithItsPosition) {
  const std::pair<const char *, const char *> cases[] = {
      {"Zm9", "not a multiple of 4"},
      {"Zm*v", "character 3: '*' is not a base64 character"},
      {"Zg==Zm9v", "character 3: '=' (padding) only ends the text"},
      {"Zm=v", "character 4"},
      {"Z===", "character 2"},
      {"Zm9v\n", "not a multiple of 4"}};
  for (auto [text, expect] : cases) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(base64_text_decode(text, out, error)) << text;
    EXPECT_NE(error.find(expect), std::string::npos) << text << ": " << error;
  }
}

}  // namespace
}  // namespace refhost
