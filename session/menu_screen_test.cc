/*
 * Checks the menu that DrawMenuScreen draws under the header, the anchors it returns and the live
 * fields that write at those anchors. The anchor tests build each Anchor by hand or with
 * AfterLine, then scroll the screen so that the row a field lands on must follow its label, or
 * vanish with it. Each field test puts the cursor away from every anchor first, so that writing a
 * field is seen to restore it.
 */
#include "session/menu_screen.h"

#include <gtest/gtest.h>

#include <utility>

#include "session/session_test_support.h"

namespace session {
namespace {

using testing::MenuBench;

std::string MenuRow(const std::string& left, const std::string& right) {
  // Each menu row has six spaces, then the left label padded to column 46, then the right label;
  // with 25-character labels that is 6 + 25 + 15 + 25 = 71 columns.
  return std::string(6, ' ') + left + std::string(46 - 6 - left.size(), ' ') + right;
}

TEST(MenuScreen, RowsTenToTwentyFourUnderTheHeader) {
  MenuBench bench;
  bench.screen.GotoXY(1, 10);
  const MenuAnchors anchors = DrawMenuScreen(bench.screen);

  const std::string expected[] = {
      MenuRow("I ............ Initialize", "R ................. Reset"),
      MenuRow("f .. Lower x-Fer.Position", "F . Higher x-Fer.Position"),
      MenuRow("b . Lower Cassette Bottom", "B . Upper Cassette Bottom"),
      MenuRow("t .... Lower Cassette Top", "T .... Upper Cassette Top"),
      MenuRow("s ......... Shovel In/Out", "S ........... Shovel Test"),
      MenuRow("n ........... Turn In/Out", "N ............. Turn Test"),
      MenuRow("w ............... Swap In", "W ............. Swap Test"),
      MenuRow("1 ....... Cassette Slot 1", "2 ....... Cassette Slot 2"),
      MenuRow("\x1e ............... Lift Up", "\x1f ............. Lift Down"),
      MenuRow("\x11 ........ Turn 1 Step In", "\x10 ....... Turn 1 Step Out"),
      MenuRow("", "esc ................ Quit"),
      std::string(6, ' ') + std::string(65, static_cast<char>(196)),
      std::string(6, ' ') + "Actual Lift Position" + std::string(19, ' ') + "Actual Trun Position",
      std::string(6, ' ') + "Shovel Position",
      std::string(6, ' ') + "Please select now >",
  };
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bench.screen.Row(10 + i), expected[i]) << "row " << 10 + i;
  EXPECT_EQ(bench.screen.Row(10).size(), 71u);
  // The value rows are drawn 65 wide: 6 + 20 + 19 + 20.
  EXPECT_EQ(bench.screen.Row(22).size(), 65u);

  const struct {
    const Anchor& anchor;
    int column, row;
  } expectedAnchors[] = {
      {anchors.lift, 30, 22},
      {anchors.turn, 67, 22},
      {anchors.shovel, 30, 23},
      {anchors.prompt, 27, 24},
  };
  for (const auto& a : expectedAnchors) {
    EXPECT_EQ(a.anchor.column, a.column);
    EXPECT_EQ(a.anchor.RowNow(bench.screen), a.row);
  }
}

TEST(MenuScreen, AnchorsFollowTheirLinesWhenTheLastLineEndScrolls) {
  // With 24 rows the fifteen lines from row 10 reach the last row, and the last line end scrolls
  // by one.
  MenuBench bench{24};
  bench.screen.GotoXY(1, 10);
  const MenuAnchors anchors = DrawMenuScreen(bench.screen);
  ASSERT_EQ(bench.screen.ScrolledLines(), 1);
  // Each anchor comes out one row above its place on the 25-row screen, still on its label's line.
  EXPECT_EQ(anchors.lift.RowNow(bench.screen), 21);
  EXPECT_EQ(anchors.turn.RowNow(bench.screen), 21);
  EXPECT_EQ(anchors.shovel.RowNow(bench.screen), 22);
  EXPECT_EQ(anchors.prompt.RowNow(bench.screen), 23);
  EXPECT_EQ(bench.screen.At(7, 21, 20), "Actual Lift Position");
  EXPECT_EQ(bench.screen.At(7, 23, 19), "Please select now >");
}

// ---- Live fields ------------------------------------------------------------

class FieldTest : public ::testing::Test, protected MenuBench {
 protected:
  // Row 22 and column 40 lie away from every field, so a cursor that is not put back shows up.
  static constexpr int kCursorColumn = 40, kCursorRow = 22;
  static constexpr int kLiftRow = 12, kShovelRow = 14, kPromptRow = 20;

  void SetUp() override {
    session.anchors = MenuAnchors{Anchor{30, kLiftRow, 0}, Anchor{67, kLiftRow, 0}, Anchor{30, kShovelRow, 0},
                                  Anchor{27, kPromptRow, 0}};
    screen.GotoXY(kCursorColumn, kCursorRow);
  }
  void Answer(const std::string& request, const std::string& reply) { controller.Reply(request, reply); }
  void ExpectCursorBack() {
    EXPECT_EQ(screen.WhereX(), kCursorColumn);
    EXPECT_EQ(screen.WhereY(), kCursorRow);
  }
};

struct LiftFieldCase {
  const char* reply;
  uint16_t value;
  const char* field;
};

class LiftFieldTest : public FieldTest, public ::testing::WithParamInterface<LiftFieldCase> {};

TEST_P(LiftFieldTest, ReadsTheLiftAndWritesItRightAligned) {
  const LiftFieldCase& c = GetParam();
  Answer("RD DM6", c.reply);
  // Preset to 999 so the reading visibly replaces it, including with 0 when the reply is not a
  // number.
  state.LiftPosition = 999;
  const int flushes = screen.Flushes();
  RefreshLiftPosition(session);
  EXPECT_EQ(state.LiftPosition, c.value);
  EXPECT_EQ(screen.At(30, kLiftRow, 5), c.field);
  // Columns 1 to 29 stay blank and nothing follows the five-column field.
  EXPECT_EQ(screen.Row(kLiftRow), std::string(29, ' ') + c.field);  // nothing else written
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RD DM6", "RD DM6"}));
  EXPECT_GT(screen.Flushes(), flushes);
  ExpectCursorBack();
}

INSTANTIATE_TEST_SUITE_P(Values, LiftFieldTest,
                         ::testing::Values(LiftFieldCase{"00123", 123, "  123"}, LiftFieldCase{"65535", 65535, "65535"},
                                           LiftFieldCase{"7", 7, "    7"}, LiftFieldCase{"0", 0, "    0"},
                                           // No value is shown as 0, as a failed reading always was.
                                           LiftFieldCase{"OK", 0, "    0"}),
                         [](const ::testing::TestParamInfo<LiftFieldCase>& test) {
                           // Used as test names, so every reply here has to stay letters and
                           // digits only.
                           return std::string("Reply") + test.param.reply;
                         });

TEST_F(FieldTest, TurnFieldShowsTheVariableWithoutAskingTheController) {
  // The turn field only formats its argument, right-aligned in five columns, so the controller
  // gets no request at all.
  for (const auto& [value, field] : {std::pair<uint16_t, const char*>{7, "    7"}, {65535, "65535"}, {310, "  310"}}) {
    ShowTurnPosition(session, value);
    EXPECT_EQ(screen.At(67, kLiftRow, 5), field);
    ExpectCursorBack();
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(FieldTest, ShovelFieldOverwritesItselfCompletely) {
  for (const auto& [shovel, field] :
       {std::pair<uint16_t, const char*>{1, "  OUT"}, {0, "   IN"}, {2, "  OUT"}, {0, "   IN"}}) {
    const int flushes = screen.Flushes();
    ShowShovelState(session, shovel);
    EXPECT_EQ(screen.At(30, kShovelRow, 5), field) << "state " << shovel;
    EXPECT_EQ(screen.Flushes(), flushes + 1);
    ExpectCursorBack();
  }
}

TEST_F(FieldTest, EchoWritesTheKeyButNotKeysWithoutCharacterOrTab) {
  state.LastKey = 'f';
  EchoMenuKey(session);
  EXPECT_EQ(screen.At(27, kPromptRow, 1), "f");
  ExpectCursorBack();
  for (char silent : {'\0', '\t'}) {
    const std::string before = screen.Transcript();
    state.LastKey = silent;
    EchoMenuKey(session);
    EXPECT_EQ(screen.At(27, kPromptRow, 1), "f") << "key " << int{silent};
    // A skipped echo writes nothing at all, not even the cursor save and restore.
    EXPECT_EQ(screen.Transcript(), before);
    ExpectCursorBack();
  }
  state.LastKey = 'B';
  EchoMenuKey(session);
  EXPECT_EQ(screen.At(27, kPromptRow, 1), "B");
}

TEST_F(FieldTest, AnchorFollowsItsLineAfterTheScreenScrolled) {
  screen.GotoXY(1, 10);
  screen.Write("      Actual Lift Position");
  console::NewLine(screen);
  // Taken after the line end, so the anchor refers to the label's row, row 10.
  session.anchors.lift = Anchor::AfterLine(screen, 30);
  screen.GotoXY(1, screen.Rows());
  // Three line ends on the last row scroll the label from row 10 up to row 7.
  for (int i = 0; i < 3; ++i) console::NewLine(screen);
  const int cursorRow = screen.WhereY(), cursorColumn = screen.WhereX();

  Answer("RD DM6", "00123");
  RefreshLiftPosition(session);
  // The field starts at column 30, three blanks after the 26-character label, so "  123" reads as
  // five spaces before the digits.
  EXPECT_EQ(screen.Row(7), "      Actual Lift Position     123");
  EXPECT_EQ(screen.WhereX(), cursorColumn);
  EXPECT_EQ(screen.WhereY(), cursorRow);
}

TEST_F(FieldTest, AnchorWhoseLineScrolledOffWritesNothing) {
  // Taken at row 2 with the current scroll count; five more scrolled lines would put it at row -3,
  // above the screen.
  session.anchors.lift = Anchor{30, 2, screen.ScrolledLines()};
  screen.GotoXY(1, screen.Rows());
  for (int i = 0; i < 5; ++i) console::NewLine(screen);
  const int cursorRow = screen.WhereY(), cursorColumn = screen.WhereX();
  const std::string before = screen.Transcript();

  Answer("RD DM6", "321");
  RefreshLiftPosition(session);
  EXPECT_EQ(state.LiftPosition, 321);  // still read: the menu's decisions use it
  EXPECT_EQ(screen.Transcript(), before);
  EXPECT_EQ(screen.WhereX(), cursorColumn);
  EXPECT_EQ(screen.WhereY(), cursorRow);
}

}  // namespace
}  // namespace session
