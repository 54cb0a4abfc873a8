#include "console/line_input.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace console {
namespace {

struct ParseCase {
  const char* line;
  LineNumber kind;
  int32_t value;
};

class ParseIntegerLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIntegerLineTest, ReadsTheLine) {
  const ParseCase& c = GetParam();
  const ParsedLine parsed = ParseIntegerLine(c.line);
  EXPECT_EQ(parsed.kind, c.kind) << '"' << c.line << '"';
  if (c.kind == LineNumber::Value) {
    EXPECT_EQ(parsed.value, c.value) << '"' << c.line << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseIntegerLineTest,
    ::testing::Values(ParseCase{"", LineNumber::Blank, 0}, ParseCase{"   ", LineNumber::Blank, 0},
                      ParseCase{"\t ", LineNumber::Blank, 0}, ParseCase{"1", LineNumber::Value, 1},
                      ParseCase{"  2", LineNumber::Value, 2}, ParseCase{"2  ", LineNumber::Value, 2},
                      ParseCase{"+7", LineNumber::Value, 7}, ParseCase{"-7", LineNumber::Value, -7},
                      ParseCase{" -0012 ", LineNumber::Value, -12}, ParseCase{"12abc", LineNumber::Invalid, 0},
                      ParseCase{"abc", LineNumber::Invalid, 0}, ParseCase{"1 2", LineNumber::Value, 1} /* the rest of the line is discarded */,
                      ParseCase{"-", LineNumber::Invalid, 0}, ParseCase{"+ 1", LineNumber::Invalid, 0},
                      ParseCase{"0x10", LineNumber::Invalid, 0}, ParseCase{"1.5", LineNumber::Invalid, 0},
                      ParseCase{"2147483647", LineNumber::Value, 2147483647},
                      ParseCase{"2147483648", LineNumber::Invalid, 0},
                      ParseCase{"-2147483648", LineNumber::Value, INT32_MIN},
                      ParseCase{"-2147483649", LineNumber::Invalid, 0},
                      ParseCase{"99999999999999999999", LineNumber::Invalid, 0}));

class ReadIntegerTest : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeConsole screen{clock};
};

TEST_F(ReadIntegerTest, BlankLinesAreSkippedUntilANumber) {
  screen.TypeLine("");
  screen.TypeLine("  ");
  screen.TypeLine(" 2 ");
  EXPECT_EQ(ReadInteger(screen), std::optional<int32_t>(2));
  EXPECT_FALSE(screen.EndRequested());
}

TEST_F(ReadIntegerTest, InvalidInputGivesNothing) {
  screen.TypeLine("12abc");
  screen.TypeLine("3");
  EXPECT_EQ(ReadInteger(screen), std::nullopt);
}

TEST_F(ReadIntegerTest, EndOfInputGivesNothingInsteadOfWaitingForever) {
  screen.TypeLine("");
  EXPECT_EQ(ReadInteger(screen), std::nullopt);
  EXPECT_TRUE(screen.EndRequested());
}

}  // namespace
}  // namespace console
