// Texts from a log on their way out: nothing acts on a terminal, and all is
// valid UTF-8, whatever bytes the log held.
#include "servicelog/safe_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace servicelog {
namespace {

// One case: the input bytes and the exact text expected from TerminalSafe and from AppendJsonText.
struct Escape {
  const char* name;
  std::string in, terminal, json;
};

// Named in the test list by their name, not their bytes.
inline void PrintTo(const Escape& c, std::ostream* os) { *os << c.name; }

class SafeText : public ::testing::TestWithParam<Escape> {};

// Each expected output is compared byte for byte, and both outputs must also pass IsTerminalSafe,
// so a wrong expectation that lets a control through fails too.
TEST_P(SafeText, EscapesForTheTerminalAndForJson) {
  const Escape& c = GetParam();
  EXPECT_EQ(TerminalSafe(c.in), c.terminal);
  EXPECT_TRUE(IsTerminalSafe(TerminalSafe(c.in)));
  std::string json;
  // json starts empty, so after the append it holds only the quoted text.
  AppendJsonText(json, c.in);
  EXPECT_EQ(json, c.json);
  EXPECT_TRUE(IsTerminalSafe(json));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeText,
    ::testing::Values(
        Escape{"Plain", "Max Muster", "Max Muster", "\"Max Muster\""},
        Escape{"Utf8Passes", "Zo\xc3\xab \xe2\x94\x80 \xf0\x9f\x94\xa7", "Zo\xc3\xab \xe2\x94\x80 \xf0\x9f\x94\xa7",
               "\"Zo\xc3\xab \xe2\x94\x80 \xf0\x9f\x94\xa7\""},
        Escape{"TitleSetting", "Tess\x1b]2;owned\x07", "Tess\\x1b]2;owned\\x07", "\"Tess\\u001b]2;owned\\u0007\""},
        Escape{"ClearAndHide", "\x1b[2J\x1b[8m", "\\x1b[2J\\x1b[8m", "\"\\u001b[2J\\u001b[8m\""},
        Escape{"NewlinesAndTabs", "a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd", "\"a\\nb\\tc\\rd\""},
        Escape{"Delete", "a\x7f", "a\\x7f", "\"a\\u007f\""},
        Escape{"C1AsUtf8", "a\xc2\x9b" "31m", "a\\u009b31m", "\"a\\u009b31m\""},
        Escape{"C1AsAByte", "a\x9b" "31m", "a\\x9b31m", "\"a\xef\xbf\xbd" "31m\""},
        Escape{"NotUtf8", "\xff\xfe", "\\xff\\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"Overlong", "\xc0\xaf", "\\xc0\\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"CutSequence", "ab\xe2\x94", "ab\\xe2\\x94", "\"ab\xef\xbf\xbd\xef\xbf\xbd\""},
        Escape{"QuotesInJson", "say \"hi\" \\o/", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        Escape{"NulByte", std::string("a\0b", 3), "a\\x00b", "\"a\\u0000b\""},
        Escape{"RightToLeftOverride", "Max \xe2\x80\xaeretsuM", "Max \\u202eretsuM", "\"Max \\u202eretsuM\""},
        Escape{"BidiIsolates", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", "\\u2066x\\u2069\\u200f",
               "\"\\u2066x\\u2069\\u200f\""}),
    [](const ::testing::TestParamInfo<Escape>& c) { return std::string(c.param.name); });

// Markup characters become entities, while controls, bidi marks and bad bytes get the terminal
// escapes, as the last four cases show.
TEST(HtmlTextTest, MarkupShowsAsTextAndNothingReordersThePage) {
  const struct {
    std::string in, html;
  } cases[] = {
      {"Max Muster", "Max Muster"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror='alert(1)'>", "&quot;&gt;&lt;img src=x onerror=&#39;alert(1)&#39;&gt;"},
      {"Tom & Jerry &amp;", "Tom &amp; Jerry &amp;amp;"},
      {"</td></tr></table><h1>x", "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;h1&gt;x"},
      {"Max \xe2\x80\xaeretsuM", "Max \\u202eretsuM"},
      {"a\x1b[2Jb\nc", "a\\x1b[2Jb\\x0ac"},
      {"\xff<", "\\xff&lt;"},
      {"Zo\xc3\xab \xe2\x94\x80", "Zo\xc3\xab \xe2\x94\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlText(c.in), c.html) << c.in;
    EXPECT_TRUE(IsTerminalSafe(HtmlText(c.in)));
  }
}

// A leading =, +, -, @, tab or CR gets an apostrophe; a lone "-" or "+" and "Shift+Up" stay as
// they are. A comma or quote wraps the cell in quotes with inner quotes doubled, apostrophe
// included.
TEST(CsvCellTest, QuotesWhereNeededAndKeepsFormulasText) {
  const struct {
    std::string in, cell;
  } cases[] = {
      {"Max Muster", "Max Muster"},
      {"Muster, Max", "\"Muster, Max\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"-", "-"},
      {"+", "+"},
      {"-12", "'-12"},
      {"-1+HYPERLINK(\"http://x\",\"y\")", "\"'-1+HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"\t=1+1", "'\\x09=1+1"},
      {"\r@SUM(A1)", "'\\x0d@SUM(A1)"},
      {"=", "'="},
      {"Shift+Up", "Shift+Up"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"-A1*2", "'-A1*2"},
      {"\x1b[2J=1", "\\x1b[2J=1"},
  };
  // The input is printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(CsvCell(c.in), c.cell) << c.in;
}

TEST(SafeTextCheck, KnowsWhatIsSafe) {
  // A newline passes as safe, though TerminalSafe still writes it as \x0a.
  EXPECT_TRUE(IsTerminalSafe("line one\nline two \xe2\x94\x80"));
  EXPECT_FALSE(IsTerminalSafe("\x1b[2J"));
  EXPECT_FALSE(IsTerminalSafe("\xc2\x9b"));
  EXPECT_FALSE(IsTerminalSafe("\xff"));
  // A tab is not safe, unlike a newline.
  EXPECT_FALSE(IsTerminalSafe("tab\t"));
}

}  // namespace
}  // namespace servicelog
