/*
 * Tests the format helpers against literal expected lines. Table-driven cases cover the number
 * texts. A parameterised suite covers FormatColumns: exact fit, overflow, negative indent and the
 * 255-character cut. WriteColumns is checked through a FakeConsole's screen rows, transcript and
 * cursor.
 */
#include "console/format.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace console {
namespace {

TEST(FormatTest, TwoDigitText) {
  struct Case {
    uint16_t value;
    char separator;
    const char* text;
  };
  // Values from 10 upward are neither padded nor cut, and a zero separator appends nothing.
  for (const Case& c : {Case{5, '-', "05-"}, Case{12, ':', "12:"}, Case{7, 0, "07"}, Case{123, 0, "123"},
                        Case{0, 0, "00"}, Case{9, 0, "09"}, Case{10, 0, "10"}, Case{65535, 0, "65535"},
                        Case{0, ':', "00:"}}) {
    EXPECT_EQ(TwoDigitText(c.value, c.separator), c.text) << c.value << " '" << c.separator << "'";
  }
}

TEST(FormatTest, NumberTextIsRightAlignedAndNeverCut) {
  struct Case {
    uint16_t value, width;
    const char* text;
  };
  // The width only pads and never cuts: 12345 in width 3 keeps all five digits, and width 0 is
  // allowed.
  for (const Case& c : {Case{42, 5, "   42"}, Case{12345, 5, "12345"}, Case{12345, 3, "12345"}, Case{7, 0, "7"},
                        Case{0, 1, "0"}, Case{65535, 6, " 65535"}}) {
    EXPECT_EQ(NumberText(c.value, c.width), c.text) << c.value << " in " << c.width;
  }
}

TEST(FormatTest, SeparatorLineIs65RuleCharacters) {
  // '\xc4' is byte 196 as a char.
  EXPECT_EQ(SeparatorLine(), std::string(65, '\xc4'));
}

struct ColumnsCase {
  const char* name;
  std::string left, right;
  int32_t indent, width;
  std::string line;
};

class FormatColumnsTest : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(FormatColumnsTest, LaysOutTheLine) {
  const ColumnsCase& c = GetParam();
  EXPECT_EQ(FormatColumns(c.left, c.right, c.indent, c.width), c.line);
}

// In "cut to 255", 6 blanks plus 200 'l' leave room for only 49 of the 100 'r' characters. The gap
// is negative there, so no blanks are added. In "huge width", the gap is cut so that 'a' and 254
// blanks remain and 'b' is lost.
INSTANTIATE_TEST_SUITE_P(
    Lines, FormatColumnsTest,
    ::testing::Values(
        ColumnsCase{"example", "ab", "cd", 2, 10, "  ab    cd"},
        ColumnsCase{"menu line", "I ............ Initialize", "R ................. Reset", 6, 71,
                    "      I ............ Initialize               R ................. Reset"},
        ColumnsCase{"empty right text ignores the width", "left", "", 6, 71, "      left"},
        ColumnsCase{"exact fit has no gap", "ab", "cd", 2, 6, "  abcd"},
        ColumnsCase{"overflow runs on without a gap", "abcdef", "ghij", 2, 8, "  abcdefghij"},
        ColumnsCase{"negative indent writes no blanks but still counts", "ab", "cd", -3, 6, "ab     cd"},
        ColumnsCase{"empty left text", "", "esc ................ Quit", 6, 71,
                    std::string(46, ' ') + "esc ................ Quit"},
        ColumnsCase{"header column", "Levels", "21", 0, 29, "Levels" + std::string(21, ' ') + "21"},
        ColumnsCase{"cut to 255", std::string(200, 'l'), std::string(100, 'r'), 6, 71,
                    std::string(6, ' ') + std::string(200, 'l') + std::string(49, 'r')},
        ColumnsCase{"huge width is cut too", "a", "b", 0, 100000, "a" + std::string(254, ' ')}),
    [](const ::testing::TestParamInfo<ColumnsCase>& caseInfo) {
      std::string name;
      // gtest parameter names may hold only letters, digits and underscores, so every other
      // character of the case name becomes '_'.
      for (char ch : std::string(caseInfo.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

class FormatWriteTest : public ::testing::Test {
 protected:
  ManualClock clock;
  // FakeConsole holds a reference to the clock. Members are built in declaration order, so clock
  // must stay declared first.
  FakeConsole screen{clock};
};

TEST_F(FormatWriteTest, WritesTheLineAndANewLine) {
  screen.GotoXY(1, 10);
  WriteColumns(screen, "ab", "cd", 2, 10);
  EXPECT_EQ(screen.Row(10), "  ab    cd");
  // WriteColumns ends the line with NewLine, which writes "\r\r\n" here and leaves the cursor at
  // column 1 of the next row.
  EXPECT_EQ(screen.Transcript(), "  ab    cd\r\r\n");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 11);
}

TEST_F(FormatWriteTest, ConsecutiveLinesStandOnConsecutiveRows) {
  // The second line has width 65, so its 20-character right text spans columns 46-65. The first
  // line's 25-character right text ends at 71 and starts at 47.
  WriteColumns(screen, "f .. Lower x-Fer.Position", "F . Higher x-Fer.Position", 6, 71);
  WriteColumns(screen, "Actual Lift Position", "Actual Trun Position", 6, 65);
  EXPECT_EQ(screen.At(7, 1, 25), "f .. Lower x-Fer.Position");
  EXPECT_EQ(screen.At(47, 1, 25), "F . Higher x-Fer.Position");
  EXPECT_EQ(screen.At(46, 2, 20), "Actual Trun Position");
  EXPECT_EQ(screen.WhereY(), 3);
}

}  // namespace
}  // namespace console
