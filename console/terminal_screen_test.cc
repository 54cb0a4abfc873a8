/*
 * Checks how the terminal_screen.h TerminalScreen, whose Put takes no glyph, tracks the cursor.
 * Feed turns console bytes into its calls, and a parameterised suite compares column, row, scroll
 * count and wrap flag on 80 x 24. Single tests cover the place Put reports, refused placement,
 * Clear, LF with an added CR, and Resize.
 */
#include "console/terminal_screen.h"

#include <gtest/gtest.h>

#include <string_view>

namespace console {
namespace {

// Feeds `bytes` to the model the way the console writes them.
void Feed(TerminalScreen& screen, std::string_view bytes, bool lineFeedReturns = false) {
  // Each byte other than CR, LF, BS, TAB and BEL becomes one Put. BEL is skipped because it moves
  // nothing.
  for (char c : bytes) {
    switch (c) {
      case '\r': screen.CarriageReturn(); break;
      case '\n': screen.LineFeed(lineFeedReturns); break;
      case '\b': screen.Backspace(); break;
      case '\t': screen.Tab(); break;
      case '\a': break;
      default: screen.Put(); break;
    }
  }
}

struct TrackCase {
  const char* name;
  int startColumn, startRow;
  std::string text;
  int column, row;
  long scrolled;
  bool wrapPending;
};

class TerminalScreenTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(TerminalScreenTest, CursorFollowsTheTerminal) {
  const TrackCase& c = GetParam();
  TerminalScreen screen(80, 24);
  // ASSERT rather than EXPECT, because a refused start place would make the rest of the case
  // meaningless.
  ASSERT_TRUE(screen.MoveTo(c.startColumn, c.startRow));
  Feed(screen, c.text);
  EXPECT_EQ(screen.Column(), c.column) << c.name;
  EXPECT_EQ(screen.Row(), c.row) << c.name;
  EXPECT_EQ(screen.ScrolledLines(), c.scrolled) << c.name;
  EXPECT_EQ(screen.WrapPending(), c.wrapPending) << c.name;
}

const std::string k80(80, 'x');

// Worked case "wrap at the bottom scrolls": from (1,24), 80 characters leave the cursor at column
// 80 with a wrap pending. 'z' then wraps, the bottom row forces one scroll, and 'z' lands at
// column 1, leaving the cursor at column 2.
INSTANTIATE_TEST_SUITE_P(
    Tracking, TerminalScreenTest,
    ::testing::Values(
        TrackCase{"plain text", 1, 1, "hello", 6, 1, 0, false},
        TrackCase{"CR LF", 1, 1, "ab\r\n", 1, 2, 0, false},
        TrackCase{"LF keeps the column", 5, 3, "\n", 5, 4, 0, false},
        TrackCase{"full line waits at the margin", 1, 1, k80, 80, 1, 0, true},
        TrackCase{"full line then CR LF is one line", 1, 1, k80 + "\r\n", 1, 2, 0, false},
        TrackCase{"the 81st character wraps", 1, 1, k80 + "y", 2, 2, 0, false},
        TrackCase{"BS at the margin", 1, 1, k80 + "\b", 79, 1, 0, false},
        TrackCase{"BS stops at column 1", 1, 1, "\b\b", 1, 1, 0, false},
        TrackCase{"LF at the bottom scrolls", 1, 24, "a\r\n", 1, 24, 1, false},
        TrackCase{"wrap at the bottom scrolls", 1, 24, k80 + "z", 2, 24, 1, false},
        TrackCase{"full bottom line scrolls only on the next character", 1, 24, k80, 80, 24, 0, true},
        TrackCase{"three lines past the bottom", 1, 23, "1\r\n2\r\n3\r\n4\r\n", 1, 24, 3, false},
        TrackCase{"long text wraps and scrolls", 1, 23, std::string(250, 'w'), 11, 24, 2, false},
        TrackCase{"tab to the next stop", 3, 1, "\t", 9, 1, 0, false},
        TrackCase{"tab stops at the margin", 78, 1, "\t", 80, 1, 0, false}),
    [](const ::testing::TestParamInfo<TrackCase>& caseInfo) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so every other character of the
      // case name becomes '_'.
      for (char ch : std::string(caseInfo.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(TerminalScreenModelTest, PutReportsWhereTheCharacterWasDrawn) {
  TerminalScreen screen(10, 3);
  screen.MoveTo(10, 3);
  const CursorPlace last = screen.Put();
  EXPECT_EQ(last.column, 10);
  EXPECT_EQ(last.row, 3);
  // The first Put filled the last cell of the last row. This one does the pending wrap, which must
  // scroll, so it is drawn at column 1 of row 3.
  const CursorPlace wrapped = screen.Put();  // wraps, scrolling the screen
  EXPECT_EQ(wrapped.column, 1);
  EXPECT_EQ(wrapped.row, 3);
  EXPECT_EQ(screen.ScrolledLines(), 1);
}

TEST(TerminalScreenModelTest, PlacementOutsideTheScreenMovesNothing) {
  TerminalScreen screen(80, 24);
  screen.MoveTo(10, 5);
  // Each place is one step past an edge, and after every refusal the cursor must still be at
  // (10,5).
  for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 25}}) {
    EXPECT_FALSE(screen.MoveTo(column, row));
    EXPECT_EQ(screen.Column(), 10);
    EXPECT_EQ(screen.Row(), 5);
  }
  EXPECT_TRUE(screen.MoveTo(80, 24));
}

TEST(TerminalScreenModelTest, ClearHomesAndKeepsTheScrollCount) {
  TerminalScreen screen(80, 24);
  screen.MoveTo(1, 24);
  Feed(screen, "\n\n");
  screen.Clear();
  EXPECT_EQ(screen.Column(), 1);
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.ScrolledLines(), 2);
}

TEST(TerminalScreenModelTest, LineFeedWithOutputCarriageReturn) {
  TerminalScreen screen(80, 24);
  Feed(screen, "abc\n", /*lineFeedReturns=*/true);
  EXPECT_EQ(screen.Column(), 1);
  EXPECT_EQ(screen.Row(), 2);
}

TEST(TerminalScreenModelTest, ResizeKeepsTheCursorOnTheScreen) {
  TerminalScreen screen(80, 24);
  screen.MoveTo(70, 20);
  // Row 20 would lie off a 10-row screen. Row 10 and column 40 are the cursor kept inside the new
  // size.
  screen.Resize(40, 10);
  EXPECT_EQ(screen.Column(), 40);
  EXPECT_EQ(screen.Row(), 10);
  screen.Resize(0, 0);  // an unknown size is the default
  EXPECT_EQ(screen.Columns(), 80);
  EXPECT_EQ(screen.Rows(), 24);
}

}  // namespace
}  // namespace console
