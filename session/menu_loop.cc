#include "session/menu_loop.h"

#include <functional>
#include <string>

#include "session/menu_key_names.h"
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
void ResetShowingReplies(SessionContext& s, const std::function<void()>& silent = {}) {
  s.carousel.ResetCarousel(
      [&s](const std::string& reply) {
        // A reply's own control bytes are drawn, never obeyed.
        s.console.WriteGlyphs(reply);
        s.console.Flush();
      },
      silent);
}

// Character commands. Those that end by flushing the keyboard let the menu go
// on after an Esc pressed during them.

void ConfirmReset(SessionContext& s) {
  s.console.Write("Reset? [Y/N] ");
  const char answer = ReadOneKey(s.console);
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

struct CharacterCommand {
  char key;
  void (*run)(SessionContext&);
};

using carousel::LiftPair;
using carousel::PairEnd;
using carousel::TurnMode;

constexpr CharacterCommand kCharacterCommands[] = {
    {'1', Turn<TurnMode::Slot1>},
    {'2', Turn<TurnMode::Slot2>},
    {'I', Initialize},
    {'i', Initialize},
    {'R', ConfirmReset},
    {'r', ConfirmReset},
    {'n', TurnThenFlush<TurnMode::Toggle>},
    {'N', ThenFlush<&Carousel::TurnTest>},
    {'s', ThenFlush<&Carousel::ToggleShovel>},
    {'S', ThenFlush<&Carousel::ShovelTest>},
    {'w', ThenFlush<&Carousel::ToggleSwap>},
    {'W', ThenFlush<&Carousel::SwapTest>},
    {'f', LiftTo<LiftPair::Transfer, PairEnd::Lower>},
    {'F', LiftTo<LiftPair::Transfer, PairEnd::Upper>},
    {'b', LiftTo<LiftPair::CassetteBottom, PairEnd::Lower>},
    {'B', LiftTo<LiftPair::CassetteBottom, PairEnd::Upper>},
    {'t', LiftTo<LiftPair::CassetteTop, PairEnd::Lower>},
    {'T', LiftTo<LiftPair::CassetteTop, PairEnd::Upper>},
};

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

struct ArrowCommand {
  uint16_t scanCode;
  void (*run)(SessionContext&);
};

constexpr ArrowCommand kArrowCommands[] = {
    {console::scan::kUp, LiftUp},
    {console::scan::kDown, LiftDown},
    {console::scan::kRight, StepTurn<carousel::TurnStep::Out>},
    {console::scan::kLeft, StepTurn<carousel::TurnStep::In>},
};

}  // namespace

void HandleKey(SessionContext& s, const console::KeyEvent& key) {
  const char c = key.character;
  s.state.LastKey = c;
  if (c == kEsc) s.keyboard.RequestAbort();
  if (c != 0 && !s.keyboard.AbortRequested()) {
    for (const CharacterCommand& command : kCharacterCommands) {
      if (command.key == c) {
        command.run(s);
        return;
      }
    }
    Bell(s);
    return;
  }
  for (const ArrowCommand& command : kArrowCommands) {
    if (command.scanCode == key.scanCode) {
      command.run(s);
      return;
    }
  }
  Bell(s);  // Esc comes here too, by its scan code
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
  // The reset's end may never come: the prompt line says that Esc ends the
  // wait, and the replies still to come follow that text.
  if (s.linkUp) {
    ResetShowingReplies(s, [&s] {
      ShowOnPromptLine(s, kResetWaitingText);
      CursorBehind(s, kResetWaitingText);
    });
  }
  // An Esc during the reset (pressed again, or repeated after a hang-up) may
  // cut the reset short, but must not keep "CQ" from going out.
  s.keyboard.FlushKeyboard();
  s.link.SendCQ();
  s.console.Flush();
}

}  // namespace session
