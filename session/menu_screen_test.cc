#include "session/menu_screen.h"

#include <gtest/gtest.h>

#include "session/scripted_controller.h"

namespace session {
namespace {

using testing::MenuBench;

std::string MenuRow(const std::string& left, const std::string& right) {
  return std::string(6, ' ') + left + std::string(46 - 6 - left.size(), ' ') + right;
}

TEST(MenuScreen, RowsTenToTwentyFourUnderTheHeader) {
  MenuBench bench;
  bench.screen.GotoXY(1, 10);
  DrawMenuScreen(bench.screen, bench.state);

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
  EXPECT_EQ(bench.screen.Row(22).size(), 65u);

  const struct {
    const carousel::Anchor& anchor;
    int column, row;
  } anchors[] = {
      {bench.state.liftAnchor, 30, 22},
      {bench.state.turnAnchor, 67, 22},
      {bench.state.shovelAnchor, 30, 23},
      {bench.state.promptAnchor, 27, 24},
  };
  for (const auto& a : anchors) {
    EXPECT_EQ(a.anchor.column, a.column);
    EXPECT_EQ(a.anchor.RowNow(bench.screen), a.row);
  }
}

TEST(MenuScreen, AnchorsFollowTheirLinesWhenTheLastLineEndScrolls) {
  MenuBench bench{24};
  bench.screen.GotoXY(1, 10);
  DrawMenuScreen(bench.screen, bench.state);
  ASSERT_EQ(bench.screen.ScrolledLines(), 1);
  EXPECT_EQ(bench.state.liftAnchor.RowNow(bench.screen), 21);
  EXPECT_EQ(bench.state.turnAnchor.RowNow(bench.screen), 21);
  EXPECT_EQ(bench.state.shovelAnchor.RowNow(bench.screen), 22);
  EXPECT_EQ(bench.state.promptAnchor.RowNow(bench.screen), 23);
  EXPECT_EQ(bench.screen.At(7, 21, 20), "Actual Lift Position");
  EXPECT_EQ(bench.screen.At(7, 23, 19), "Please select now >");
}

struct ShovelCase {
  const char* relay13;
  uint16_t shovelState;
};

TEST(FirstReadings, SingleReadingsInOrderAndTheShovelFromRelay13) {
  const ShovelCase cases[] = {{"1", 0}, {"0", 1}, {"", 1}, {"E1", 1}, {"11", 1}};
  for (const ShovelCase& c : cases) {
    MenuBench bench;
    bench.controller.Reply("RD DM80", "00123");
    bench.controller.Reply("RD DM6", "70000");
    bench.controller.Reply("RD 13", c.relay13);
    bench.port.ClearLog();
    TakeFirstReadings(bench.session);
    SCOPED_TRACE(c.relay13);
    const std::vector<std::string> reads{"RS 1702", "RD DM80", "RD DM6", "RD 13"};
    // An unanswered read is tried again by the link; the order is what counts.
    std::vector<std::string> distinct;
    for (const std::string& r : bench.Requests()) {
      if (distinct.empty() || distinct.back() != r) distinct.push_back(r);
    }
    EXPECT_EQ(distinct, reads);
    EXPECT_EQ(bench.state.TurnPosition, 123);
    EXPECT_EQ(bench.state.LiftPosition, 70000 - 65536);
    EXPECT_EQ(bench.state.ShovelState, c.shovelState);
  }
}

}  // namespace
}  // namespace session
