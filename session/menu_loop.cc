#include "session/menu_loop.h"

#include "session/menu_key_names.h"
#include "session/menu_keys.h"
#include "session/menu_screen.h"

namespace session {

namespace {

constexpr char kEsc = 27;
constexpr char kBell = 7;

void Bell(SessionContext& session) {
  session.console.Write(std::string_view(&kBell, 1));
  session.console.Flush();
}

/// Runs the key's command; false for a key without one.
bool RunCommandOf(const MenuKey* key, SessionContext& s) {
  if (key == nullptr || key->run == nullptr) return false;
  key->run(s);
  return true;
}

}  // namespace

void ResetShowingReplies(SessionContext& s) {
  s.carousel.ResetCarousel([&s](const std::string& reply) {
    // A reply's own control bytes are drawn, never obeyed.
    s.console.WriteGlyphs(reply);
    s.console.Flush();
  });
}

void HandleKey(SessionContext& s, const console::KeyEvent& key) {
  const char c = key.character;
  s.state.LastKey = c;
  if (c == kEsc) s.keyboard.RequestAbort();
  if (c != 0 && !s.keyboard.AbortRequested()) {
    if (!RunCommandOf(MenuKeyOfCharacter(c), s)) Bell(s);
    return;
  }
  if (!RunCommandOf(MenuKeyOfScanCode(key.scanCode), s)) Bell(s);  // Esc comes here too, by its scan code
}

void RunMenuLoop(SessionContext& s) {
  carousel::SessionState& state = s.state;
  while (s.linkUp && !s.keyboard.AbortRequested() && !s.console.EndRequested()) {
    s.console.GotoXY(s.anchors.prompt.column, s.anchors.prompt.RowNow(s.console));
    RefreshLiftPosition(s);
    ShowTurnPosition(s, state.TurnPosition);
    ShowShovelState(s, state.ShovelState);
    EchoMenuKey(s);
    s.console.Flush();
    const console::KeyEvent key = s.keyboard.ReadKeyEvent();
    s.events.MenuKey(MenuKeyText(key, s.keyboard.ShiftHeld()), MenuCommandText(key, s.keyboard.ShiftHeld()));
    HandleKey(s, key);
    s.events.CommandDone();
  }
}

void RunExitSteps(SessionContext& s) {
  s.events.ExitSteps();
  s.keyboard.FlushKeyboard();
  if (s.linkUp) ResetShowingReplies(s);
  // An Esc during the reset (pressed again, or repeated after a hang-up) may
  // cut the reset short, but must not keep "CQ" from going out.
  s.keyboard.FlushKeyboard();
  s.link.SendCQ();
  s.console.Flush();
}

}  // namespace session
