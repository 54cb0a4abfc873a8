#include "runtime/short_text.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

struct NumberCase {
  const char* text;
  int64_t value;
};

class TextToNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTest, ConvertsAsTheControllerRepliesAreRead) {
  EXPECT_EQ(TextToNumber(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TextToNumberTest,
    ::testing::Values(NumberCase{"", 0}, NumberCase{"00123", 123}, NumberCase{"  42", 42},
                      NumberCase{"+7", 7}, NumberCase{"-5", -5}, NumberCase{"12E", 12},
                      NumberCase{"-12E", 12},  // stopped early: the sign is lost
                      NumberCase{"E1", 0}, NumberCase{"-", 0}, NumberCase{"$1F", 31},
                      NumberCase{"x10", 16}, NumberCase{"X10", 16}, NumberCase{"0x1f", 31},
                      NumberCase{"0", 0}, NumberCase{"65535", 65535}, NumberCase{"5 ", 5},
                      NumberCase{" -0", 0}));

TEST(TextToNumber, OverlongDigitRunsWrapWithoutOverflow) {
  // 2^64 + 1 wraps to 1; what matters is a defined value, not a crash.
  EXPECT_EQ(TextToNumber("18446744073709551617"), 1);
  EXPECT_EQ(TextToWord("65537"), 1);
  EXPECT_EQ(TextToWord("-1"), 65535);
}

TEST(WordOfReply, OnlyAReplyWithDigitsCarriesAValue) {
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"", std::nullopt}, {"E1", std::nullopt}, {"E", std::nullopt},  {"-", std::nullopt},
      {"  ", std::nullopt}, {"$", std::nullopt}, {"0", 0},           {"00123", 123},
      {"12E", 12},          {"70000", 4464},     {"-1", 65535},      {"0x1f", 31},
  };
  for (const auto& [text, word] : cases) EXPECT_EQ(WordOfReply(text), word) << '"' << text << '"';
}

TEST(CutShort, KeepsAtMost255Characters) {
  EXPECT_EQ(CutShort(std::string(300, 'a')).size(), 255u);
  EXPECT_EQ(CutShort("abc"), "abc");
}

}  // namespace
}  // namespace runtime
