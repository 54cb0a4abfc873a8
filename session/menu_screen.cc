#include "session/menu_screen.h"

#include <string>
#include <string_view>

#include "carousel/register_map.h"
#include "console/format.h"
#include "runtime/short_text.h"
#include "session/header_screen.h"

namespace session {

namespace {

/// Code-page-437 triangles that stand for the arrow keys.
constexpr char kUpTriangle = 30, kDownTriangle = 31, kLeftTriangle = 17, kRightTriangle = 16;

std::string ArrowText(char triangle, std::string_view text) { return std::string(1, triangle) + std::string(text); }

struct MenuRow {
  std::string left, right;
};

void MenuLine(console::Console& console, std::string_view left, std::string_view right, int32_t width) {
  console::FormatColumns(left, right, 6, width, '\n', &console);
}

}  // namespace

void DrawMenuScreen(console::Console& console, carousel::SessionState& state) {
  const MenuRow rows[] = {
      {"I ............ Initialize", "R ................. Reset"},
      {"f .. Lower x-Fer.Position", "F . Higher x-Fer.Position"},
      {"b . Lower Cassette Bottom", "B . Upper Cassette Bottom"},
      {"t .... Lower Cassette Top", "T .... Upper Cassette Top"},
      {"s ......... Shovel In/Out", "S ........... Shovel Test"},
      {"n ........... Turn In/Out", "N ............. Turn Test"},
      {"w ............... Swap In", "W ............. Swap Test"},
      {"1 ....... Cassette Slot 1", "2 ....... Cassette Slot 2"},
      {ArrowText(kUpTriangle, " ............... Lift Up"), ArrowText(kDownTriangle, " ............. Lift Down")},
      {ArrowText(kLeftTriangle, " ........ Turn 1 Step In"), ArrowText(kRightTriangle, " ....... Turn 1 Step Out")},
      {"", "esc ................ Quit"},
  };
  for (const MenuRow& row : rows) MenuLine(console, row.left, row.right, 71);
  MenuLine(console, console::SeparatorLine(), "", 71);

  // Each anchor is taken right after its line: should the last line end
  // scroll the screen, the values still follow their labels.
  MenuLine(console, "Actual Lift Position", "Actual Trun Position", 65);
  state.liftAnchor = carousel::Anchor::AfterLine(console, 30);
  state.turnAnchor = carousel::Anchor::AfterLine(console, 67);
  MenuLine(console, "Shovel Position", "", 65);
  state.shovelAnchor = carousel::Anchor::AfterLine(console, 30);
  MenuLine(console, "Please select now >", "", 71);
  state.promptAnchor = carousel::Anchor::AfterLine(console, 27);
  console.Flush();
}

void TakeFirstReadings(SessionContext& session) {
  using carousel::DataWord;
  using carousel::Relay;
  hostlink::HostLink& link = session.link;
  carousel::SessionState& state = session.state;
  const int port = session.Port();
  link.ResetRelay(port, Relay::TurnDrive);
  state.TurnPosition = runtime::TextToWord(link.ReadDataWord(port, DataWord::TurnPositionIn));
  session.keyboard.WaitTenths(3);
  state.LiftPosition = runtime::TextToWord(link.ReadDataWord(port, DataWord::LiftPosition));
  state.ShovelState = link.ReadRelay(port, Relay::ShovelInAtStart) == "1" ? 0 : 1;
}

void ShowMenuScreen(SessionContext& session, console::Clock& clock) {
  session.keyboard.WaitTenths(2);
  session.console.ClrScr();
  ShowHeaderScreen(session.console, clock, session.state);
  DrawMenuScreen(session.console, session.state);
  TakeFirstReadings(session);
}

}  // namespace session
