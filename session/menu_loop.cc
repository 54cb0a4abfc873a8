#include "session/menu_loop.h"

#include <functional>
#include <string>

#include "session/menu_key_names.h"
#include "session/menu_keys.h"
#include "session/menu_screen.h"
#include "session/safety_notice.h"
#include "session/stop_notices.h"

namespace session {

namespace {

using carousel::Carousel;

constexpr char kEsc = 27;
constexpr char kBell = 7;

void Bell(SessionContext& session) {
  session.console.Write(std::string_view(&kBell, 1));
  session.console.Flush();
}

/// The reset, its replies written run together at the cursor as they come.
void ResetShowingReplies(SessionContext& s, const std::function<void(hostlink::PollStall)>& stalled = {}) {
  s.carousel.ResetCarousel(
      [&s](const std::string& reply) {
        // A reply's own control bytes are drawn, never obeyed.
        s.console.WriteGlyphs(reply);
        s.console.Flush();
      },
      stalled);
}

// Character commands. Those that end by flushing the keyboard let the menu go
// on after an Esc pressed during them.

void ConfirmReset(SessionContext& s) {
  s.console.Write("Reset? [Y/N] ");
  const char answer = ReadOneKey(s.console);
  s.events.ResetAnswered(answer == 'Y' || answer == 'y');
  if (answer == 'Y' || answer == 'y') {
    ResetShowingReplies(s);
    s.carousel.ConfirmReset();
  }
  s.keyboard.FlushKeyboard();
}

/// A carousel operation, then the flush that lets the menu go on.
template <void (Carousel::*Operation)()>
void ThenFlush(SessionContext& s) {
  (s.carousel.*Operation)();
  s.keyboard.FlushKeyboard();
}

template <carousel::TurnMode Mode>
void Turn(SessionContext& s) {
  s.carousel.MoveTurn(Mode);
}

template <carousel::TurnMode Mode>
void TurnThenFlush(SessionContext& s) {
  s.carousel.MoveTurn(Mode);
  s.keyboard.FlushKeyboard();
}

template <carousel::LiftPair Pair, carousel::PairEnd End>
void LiftTo(SessionContext& s) {
  const carousel::LiftMove move = s.carousel.MoveLiftToPair(Pair, End);
  // The field shows where the lift arrived; LiftPosition waits for the next pass.
  if (move.sent) ShowLiftPosition(s, move.lift.value_or(0));
}

void Initialize(SessionContext& s) { s.carousel.InitializeCarousel(); }

// Arrow keys.

uint16_t LiftStepOf(SessionContext& s) { return s.keyboard.ShiftHeld() ? kLiftStepShifted : kLiftStep; }

void LiftUp(SessionContext& s) {
  if (const carousel::Reading target = s.carousel.LiftUp(LiftStepOf(s))) s.state.LiftPosition = *target;
}

void LiftDown(SessionContext& s) {
  if (const carousel::Reading target = s.carousel.LiftDown(LiftStepOf(s))) s.state.LiftPosition = *target;
}

template <carousel::TurnStep Step>
void StepTurn(SessionContext& s) {
  s.carousel.StepTurn(Step);
  s.keyboard.FlushKeyboard();
}

/// Waits until a key waits, watching the line meanwhile: its loss is heard
/// at once (the prompt line names it); false then, with no key read.
bool AwaitKeyWatchingTheLine(SessionContext& s) {
  serial::LossWatch watch = s.link.WatchLine();
  while (!watch.handles.empty() || watch.lookEvery) {
    if (s.console.WaitForKeyWatching(watch.handles, watch.lookEvery)) return true;
    if (s.link.LookAtLine()) return false;
    // Woken by a handle, yet the line is there: keys alone from now on, so
    // that a handle that stays signalled cannot keep the program busy.
    if (!watch.lookEvery) watch.handles.clear();
  }
  return true;
}

/// Runs the key's command; false for a key without one.
bool RunCommandOf(const MenuKey* key, SessionContext& s) {
  if (key == nullptr || key->run == nullptr) return false;
  key->run(s);
  return true;
}

using carousel::LiftPair;
using carousel::PairEnd;
using carousel::TurnMode;
using carousel::TurnStep;

/// Code-page-437 triangles that stand for the arrow keys.
constexpr std::string_view kUpTriangle = "\x1e", kDownTriangle = "\x1f", kLeftTriangle = "\x11",
                           kRightTriangle = "\x10";

using Side = MenuPlace::Side;
constexpr MenuPlace Left(uint8_t line) { return {line, Side::Left}; }
constexpr MenuPlace Right(uint8_t line) { return {line, Side::Right}; }

namespace scan = console::scan;

constexpr MenuKey kMenuKeys[] = {
    {.character = 'I', .shown = "I", .place = Left(0), .command = "Initialize", .run = Initialize},
    {.character = 'R', .shown = "R", .place = Right(0), .command = "Reset", .run = ConfirmReset},
    {.character = 'f', .shown = "f", .place = Left(1), .command = "Lower x-Fer.Position",
     .run = LiftTo<LiftPair::Transfer, PairEnd::Lower>},
    {.character = 'F', .shown = "F", .place = Right(1), .command = "Higher x-Fer.Position",
     .run = LiftTo<LiftPair::Transfer, PairEnd::Upper>},
    {.character = 'b', .shown = "b", .place = Left(2), .command = "Lower Cassette Bottom",
     .run = LiftTo<LiftPair::CassetteBottom, PairEnd::Lower>},
    {.character = 'B', .shown = "B", .place = Right(2), .command = "Upper Cassette Bottom",
     .run = LiftTo<LiftPair::CassetteBottom, PairEnd::Upper>},
    {.character = 't', .shown = "t", .place = Left(3), .command = "Lower Cassette Top",
     .run = LiftTo<LiftPair::CassetteTop, PairEnd::Lower>},
    {.character = 'T', .shown = "T", .place = Right(3), .command = "Upper Cassette Top",
     .run = LiftTo<LiftPair::CassetteTop, PairEnd::Upper>},
    {.character = 's', .shown = "s", .place = Left(4), .command = "Shovel In/Out",
     .run = ThenFlush<&Carousel::ToggleShovel>},
    {.character = 'S', .shown = "S", .place = Right(4), .command = "Shovel Test",
     .run = ThenFlush<&Carousel::ShovelTest>},
    {.character = 'n', .shown = "n", .place = Left(5), .command = "Turn In/Out",
     .run = TurnThenFlush<TurnMode::Toggle>},
    {.character = 'N', .shown = "N", .place = Right(5), .command = "Turn Test", .run = ThenFlush<&Carousel::TurnTest>},
    {.character = 'w', .shown = "w", .place = Left(6), .command = "Swap In", .run = ThenFlush<&Carousel::ToggleSwap>},
    {.character = 'W', .shown = "W", .place = Right(6), .command = "Swap Test", .run = ThenFlush<&Carousel::SwapTest>},
    {.character = '1', .shown = "1", .place = Left(7), .command = "Cassette Slot 1", .run = Turn<TurnMode::Slot1>},
    {.character = '2', .shown = "2", .place = Right(7), .command = "Cassette Slot 2", .run = Turn<TurnMode::Slot2>},
    {.scanCode = scan::kUp, .shown = kUpTriangle, .place = Left(8), .logName = "Up", .command = "Lift Up",
     .shiftedCommand = "Lift Up 200", .run = LiftUp},
    {.scanCode = scan::kDown, .shown = kDownTriangle, .place = Right(8), .logName = "Down", .command = "Lift Down",
     .shiftedCommand = "Lift Down 200", .run = LiftDown},
    {.scanCode = scan::kLeft, .shown = kLeftTriangle, .place = Left(9), .logName = "Left", .command = "Turn 1 Step In",
     .run = StepTurn<TurnStep::In>},
    {.scanCode = scan::kRight, .shown = kRightTriangle, .place = Right(9), .logName = "Right",
     .command = "Turn 1 Step Out", .run = StepTurn<TurnStep::Out>},
    {.character = kEsc, .shown = "esc", .place = Right(10), .logName = "Esc", .command = "Quit"},
    // Lower-case twins that the screen does not show.
    {.character = 'i', .command = "Initialize", .run = Initialize},
    {.character = 'r', .command = "Reset", .run = ConfirmReset},
};

}  // namespace

std::span<const MenuKey> MenuKeys() { return kMenuKeys; }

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
    if (!s.link.LineLostAt()) {
      s.console.GotoXY(s.anchors.prompt.column, s.anchors.prompt.RowNow(s.console));
      RefreshLiftPosition(s);
      ShowTurnPosition(s, state.TurnPosition);
      ShowShovelState(s, state.ShovelState);
      EchoMenuKey(s);
    }
    // A lost line reads and moves nothing any more: the prompt line says so
    // (also when the loss came during this pass), and only Esc does anything.
    const auto lost = s.link.LineLostAt();
    if (lost) {
      const std::string notice = LineLostText(*lost);
      ShowOnPromptLine(s, notice);
      CursorBehind(s, notice);
    }
    s.console.Flush();
    if (!lost) s.events.ReadingsShown(state.LiftPosition, state.TurnPosition, state.ShovelState);
    // A line lost while the menu waits is named at once; the next pass shows
    // the menu as a lost line leaves it.
    if (!lost && !s.keyboard.AbortRequested() && !AwaitKeyWatchingTheLine(s)) continue;
    // An Esc taken while the live values were read is this pass's key: the
    // session ends as for an Esc read here, without waiting for another key.
    const console::KeyEvent key = s.keyboard.AbortRequested() ? console::KeyEvent{console::scan::kEsc, kEsc, 0}
                                                               : s.keyboard.ReadKeyEvent();
    const bool shift = s.keyboard.ShiftHeld();
    if (lost && key.character != kEsc) {
      s.events.MenuKey(MenuKeyText(key, shift), "");
      Bell(s);
    } else {
      s.events.MenuKey(MenuKeyText(key, shift), MenuCommandText(key, shift));
      HandleKey(s, key);
    }
    s.events.CommandDone();
  }
}

void RunExitSteps(SessionContext& s) {
  s.events.ExitSteps();
  s.keyboard.FlushKeyboard();
  // A lost line takes nothing any more: there is nothing to send, nor to wait for.
  if (s.link.LineLostAt()) {
    s.console.Flush();
    return;
  }
  // Each exit request runs whole, whatever stop came: a controller that
  // answers late still gets its reset. A stop still ends the wait for the
  // reset's end, between two of them.
  s.link.RunWhole(true);
  // The reset's end may never come: the prompt line says that Esc ends the
  // wait, and the replies still to come follow that text.
  if (s.linkUp) {
    ResetShowingReplies(s, [&s](hostlink::PollStall stall) {
      const std::string_view notice = stall == hostlink::PollStall::NoAnswer ? kResetWaitingText : kResetNotEndingText;
      ShowOnPromptLine(s, notice);
      CursorBehind(s, notice);
    });
  }
  // An Esc during the reset (pressed again, or repeated after a hang-up) may
  // cut the reset short, but must not keep "CQ" from going out.
  s.keyboard.FlushKeyboard();
  s.link.SendCQ();
  s.console.Flush();
}

}  // namespace session
