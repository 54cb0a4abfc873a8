#include "session/menu_screen.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/format.h"
#include "session/header_screen.h"
#include "session/menu_keys.h"

namespace session {

namespace {

constexpr uint16_t kFieldWidth = 5;
constexpr std::string_view kShovelInText = "   IN";
constexpr std::string_view kShovelOutText = "  OUT";
constexpr char kNoCharacter = 0;
constexpr char kTab = 9;

void MenuLine(console::Console& console, std::string_view left, std::string_view right, int32_t width) {
  console::WriteColumns(console, left, right, 6, width);
}

/// One line of key labels: the left column's and the right column's.
struct KeyLine {
  std::string left, right;
};

/// The key lines, each key's label at its place in the menu's table.
std::vector<KeyLine> KeyLines() {
  std::vector<KeyLine> lines;
  for (const MenuKey& key : MenuKeys()) {
    if (key.place.side == MenuPlace::Side::None) continue;
    if (lines.size() <= key.place.line) lines.resize(key.place.line + 1u);
    KeyLine& line = lines[key.place.line];
    (key.place.side == MenuPlace::Side::Left ? line.left : line.right) = MenuLabel(key);
  }
  return lines;
}

}  // namespace

MenuAnchors DrawMenuScreen(console::Console& console) {
  for (const KeyLine& line : KeyLines()) MenuLine(console, line.left, line.right, 71);
  MenuLine(console, console::SeparatorLine(), "", 71);

  // Each anchor is taken right after its line: should the last line end
  // scroll the screen, the values still follow their labels.
  MenuAnchors anchors;
  MenuLine(console, "Actual Lift Position", "Actual Trun Position", 65);
  anchors.lift = Anchor::AfterLine(console, 30);
  anchors.turn = Anchor::AfterLine(console, 67);
  MenuLine(console, "Shovel Position", "", 65);
  anchors.shovel = Anchor::AfterLine(console, 30);
  MenuLine(console, "Please select now >", "", 71);
  anchors.prompt = Anchor::AfterLine(console, 27);
  console.Flush();
  return anchors;
}

void ShowMenuScreen(SessionContext& session, console::Clock& clock) {
  session.keyboard.WaitTenths(2);
  session.console.ClrScr();
  ShowHeaderScreen(session.console, clock, session.state);
  session.anchors = DrawMenuScreen(session.console);
  session.carousel.TakeFirstReadings();
}

void WriteField(SessionContext& session, const Anchor& anchor, std::string_view text) {
  console::Console& screen = session.console;
  session.keyboard.SaveCursor();
  // A line that scrolled off the top has no place left to write to; writing
  // anyway would land the field wherever the cursor stands.
  const int row = anchor.RowNow(screen);
  if (row >= 1) {
    screen.GotoXY(anchor.column, row);
    screen.Write(text);
  }
  session.keyboard.RestoreCursor();
  screen.Flush();
}

void ShowLiftPosition(SessionContext& session, uint16_t position) {
  WriteField(session, session.anchors.lift, console::NumberText(position, kFieldWidth));
}

void RefreshLiftPosition(SessionContext& session) {
  session.state.LiftPosition = session.carousel.ReadLiftPosition().value_or(0);
  ShowLiftPosition(session, session.state.LiftPosition);
}

void ShowTurnPosition(SessionContext& session, uint16_t position) {
  WriteField(session, session.anchors.turn, console::NumberText(position, kFieldWidth));
}

void ShowShovelState(SessionContext& session, uint16_t state) {
  WriteField(session, session.anchors.shovel, state == 0 ? kShovelInText : kShovelOutText);
}

void EchoMenuKey(SessionContext& session) {
  // Cursor keys have no character and Tab would move the cursor: the field
  // keeps the last key that can be shown.
  const char key = session.state.LastKey;
  if (key == kNoCharacter || key == kTab) return;
  WriteField(session, session.anchors.prompt, std::string(1, key));
}

}  // namespace session
