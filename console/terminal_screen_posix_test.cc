/*
 * Checks TerminalScreen's cursor tracking and its copy of the cells. Feed turns console bytes into
 * model calls, and a parameterised suite compares the cursor, scroll count and wrap flag after
 * each byte sequence. Other tests compare row text and cell colours through wrap, scroll, Clear
 * and Resize, including a row counted against ScrolledLines across a shrink.
 */
#include "console/terminal_screen_posix.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

// Feeds `bytes` to the model the way the console writes them.
void Feed(TerminalScreen& screen, std::string_view bytes, bool lineFeedReturns = false) {
  // Any byte not listed, control or not, is drawn by Put. BEL is skipped because it neither moves
  // the cursor nor writes.
  for (char c : bytes) {
    switch (c) {
      case '\r': screen.CarriageReturn(); break;
      case '\n': screen.LineFeed(lineFeedReturns); break;
      case '\b': screen.Backspace(); break;
      case '\t': screen.Tab(); break;
      case '\a': break;
      default: screen.Put(static_cast<uint8_t>(c)); break;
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
  ASSERT_TRUE(screen.MoveTo(c.startColumn, c.startRow));
  Feed(screen, c.text);
  EXPECT_EQ(screen.Column(), c.column) << c.name;
  EXPECT_EQ(screen.Row(), c.row) << c.name;
  EXPECT_EQ(screen.ScrolledLines(), c.scrolled) << c.name;
  EXPECT_EQ(screen.WrapPending(), c.wrapPending) << c.name;
}

// One full 80-column line, enough to leave the cursor at the margin with a wrap pending.
const std::string k80(80, 'x');

// Worked case "long text wraps and scrolls": from row 23, 80 characters fill that row and the next
// 80 wrap onto row 24. The next two wraps each scroll once, and the last 10 characters leave the
// cursor at column 11 with 2 lines scrolled.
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
      // Parameter names may hold only letters, digits and underscores. The unsigned char cast
      // keeps isalnum defined for bytes above 127.
      for (char ch : std::string(caseInfo.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(TerminalScreenModelTest, PutReportsWhereTheCharacterWasDrawn) {
  TerminalScreen screen(10, 3);
  screen.MoveTo(10, 3);
  // On 10 x 3, 'a' fills the bottom-right cell and only sets the pending wrap.
  const CursorPlace last = screen.Put('a');
  EXPECT_EQ(last.column, 10);
  EXPECT_EQ(last.row, 3);
  const CursorPlace wrapped = screen.Put('b');  // wraps, scrolling the screen
  EXPECT_EQ(wrapped.column, 1);
  EXPECT_EQ(wrapped.row, 3);
  EXPECT_EQ(screen.ScrolledLines(), 1);
}

TEST(TerminalScreenModelTest, PlacementOutsideTheScreenMovesNothing) {
  TerminalScreen screen(80, 24);
  screen.MoveTo(10, 5);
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
  // Clear homes the cursor but keeps the scroll count, which rows counted against it rely on.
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
  // With the cursor on row 20 and only 10 rows, the top 10 rows are dropped, so the cursor lands
  // on row 10. Column 70 is clamped to 40.
  screen.Resize(40, 10);
  EXPECT_EQ(screen.Column(), 40);
  EXPECT_EQ(screen.Row(), 10);
  screen.Resize(0, 0);  // an unknown size is the default
  EXPECT_EQ(screen.Columns(), 80);
  EXPECT_EQ(screen.Rows(), 24);
}

// The row's characters, trailing blanks removed.
std::string RowText(const TerminalScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= screen.Columns(); ++column) text.push_back(static_cast<char>(screen.At(column, row).glyph));
  // For an all-blank row, find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(TerminalScreenCopyTest, CellsKeepCharactersAndColoursThroughWrapAndScroll) {
  TerminalScreen screen(10, 3);
  screen.SetColours(1, 7);
  // Clear after SetColours paints every cell 1 on 7. Those blanks keep these colours until a
  // scroll brings in new ones.
  screen.Clear();
  Feed(screen, "one\r\n");
  screen.SetColours(4, 7);
  Feed(screen, "0123456789ab");  // wraps onto row 3
  EXPECT_EQ(RowText(screen, 1), "one");
  // "0123456789" fills row 2 and sets the wrap. 'a' then wraps to row 3 without a scroll, because
  // row 2 is not the bottom.
  EXPECT_EQ(RowText(screen, 2), "0123456789");
  EXPECT_EQ(RowText(screen, 3), "ab");
  EXPECT_EQ(screen.At(1, 1), (ScreenCell{'o', 1, 7}));
  EXPECT_EQ(screen.At(10, 2), (ScreenCell{'9', 4, 7}));
  EXPECT_EQ(screen.At(5, 3), (ScreenCell{' ', 1, 7})) << "cleared in the colours of the clear";

  screen.SetColours(2, 0);
  Feed(screen, "\r\n");  // at the bottom: the screen scrolls
  EXPECT_EQ(screen.ScrolledLines(), 1);
  EXPECT_EQ(RowText(screen, 1), "0123456789");
  EXPECT_EQ(RowText(screen, 2), "ab");
  EXPECT_EQ(screen.At(3, 3), (ScreenCell{' ', 2, 0})) << "the new line takes the current colours";
  // Moving and BS write nothing.
  Feed(screen, "x\by\t");
  // 'x' lands at column 1, BS returns there and 'y' overwrites it. The tab then moves to column 9
  // without writing.
  EXPECT_EQ(RowText(screen, 3), "y");
}

TEST(TerminalScreenCopyTest, ClearBlanksEveryCellInTheCurrentColours) {
  TerminalScreen screen(4, 2);
  Feed(screen, "abcd\r\nef");
  screen.SetColours(1, 7);
  screen.Clear();
  for (int row = 1; row <= 2; ++row) {
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(screen.At(column, row), (ScreenCell{' ', 1, 7}));
  }
}

// Holds the expected text of every row after the resize, plus the cursor row and scroll count.
struct ResizeCase {
  const char* name;
  int columns, rows;  // the new size of a 10 x 5 screen whose cursor stands on row 4
  std::vector<std::string> shown;
  int cursorRow;
  long scrolled;
};

class TerminalScreenResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(TerminalScreenResizeTest, CellsKeepTheirPlacesAndTheCursorStaysOnTheScreen) {
  const ResizeCase& c = GetParam();
  TerminalScreen screen(10, 5);
  // "row4 long!" is exactly 10 characters, so the cursor stays on row 4 at the margin with a wrap
  // pending.
  Feed(screen, "row1\r\nrow2\r\nrow3\r\nrow4 long!");
  ASSERT_EQ(screen.Row(), 4);
  screen.Resize(c.columns, c.rows);
  std::vector<std::string> shown;
  for (int row = 1; row <= screen.Rows(); ++row) shown.push_back(RowText(screen, row));
  EXPECT_EQ(shown, c.shown) << c.name;
  EXPECT_EQ(screen.Row(), c.cursorRow) << c.name;
  EXPECT_EQ(screen.ScrolledLines(), c.scrolled) << c.name;
}

// With 2 rows, the cursor on row 4 forces the top 2 rows out, so rows 3 and 4 remain and
// ScrolledLines becomes 2. With 4 rows, only row 5, below the cursor, is cut.
INSTANTIATE_TEST_SUITE_P(
    Resizing, TerminalScreenResizeTest,
    ::testing::Values(
        ResizeCase{"wider and taller", 12, 6, {"row1", "row2", "row3", "row4 long!", "", ""}, 4, 0},
        ResizeCase{"narrower cuts the right", 6, 5, {"row1", "row2", "row3", "row4 l", ""}, 4, 0},
        ResizeCase{"one row less cuts below the cursor", 10, 4, {"row1", "row2", "row3", "row4 long!"}, 4, 0},
        ResizeCase{"two rows less scroll the top off", 10, 2, {"row3", "row4 long!"}, 2, 2}),
    [](const ::testing::TestParamInfo<ResizeCase>& caseInfo) {
      std::string name;
      for (char ch : std::string(caseInfo.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(TerminalScreenCopyTest, APlaceTakenBeforeAShrinkFollowsItsLine) {
  // A field's row counted with the scroll count, as the session's anchors do.
  TerminalScreen screen(80, 25);
  screen.MoveTo(1, 25);
  const int fieldRow = 10;
  const long mark = screen.ScrolledLines();
  screen.MoveTo(30, fieldRow);
  Feed(screen, "1234");
  screen.MoveTo(1, 25);
  screen.Resize(80, 20);
  // The row is rebased by the scrolls since mark. Shrinking 25 rows to 20 with the cursor on row
  // 25 drops 5, so row 10 becomes row 5, where "1234" still starts at column 30.
  const long rowNow = fieldRow - (screen.ScrolledLines() - mark);
  EXPECT_EQ(rowNow, 5);
  EXPECT_EQ(RowText(screen, static_cast<int>(rowNow)), std::string(29, ' ') + "1234");
}

}  // namespace
}  // namespace console
