#include "session/menu_loop.h"


#include "carousel/register_map.h"
#include "session/menu_key_names.h"
#include "session/safety_notice.h"

namespace session {

namespace {

using carousel::DataWord;
using carousel::Relay;
using carousel::Timer;

constexpr char kEsc = 27;
constexpr char kBell = 7;

void Bell(SessionContext& session) {
  session.console.Write(std::string_view(&kBell, 1));
  session.console.Flush();
}

// Character commands.

void SlotOne(SessionContext& s) { s.carousel.MoveTurn(carousel::TurnMode::Slot1); }
void SlotTwo(SessionContext& s) { s.carousel.MoveTurn(carousel::TurnMode::Slot2); }
void Initialize(SessionContext& s) { s.carousel.InitializeCarousel(); }

void ConfirmReset(SessionContext& s) {
  s.console.Write("Reset? [Y/N] ");
  const char answer = ReadOneKey(s.console);
  if (answer == 'Y' || answer == 'y') {
    s.carousel.ResetCarousel();
    s.keyboard.WaitTenths(2);
    s.link.SetRelay(s.Port(), Relay::ResetConfirmed);
  }
  s.keyboard.FlushKeyboard();
}

void TurnToggle(SessionContext& s) {
  s.carousel.MoveTurn(carousel::TurnMode::Toggle);
  s.keyboard.FlushKeyboard();
}

void TurnTest(SessionContext& s) {
  s.carousel.TurnTest();
  s.keyboard.FlushKeyboard();
}

void ShovelToggle(SessionContext& s) {
  if (s.link.ReadTimer(s.Port(), Timer::ShovelIn) == "1") {
    s.link.SetRelay(s.Port(), Relay::ShovelDrive);
    s.state.ShovelState = 1;
  } else {
    s.link.ResetRelay(s.Port(), Relay::ShovelDrive);
    s.state.ShovelState = 0;
  }
  s.keyboard.FlushKeyboard();
}

void ShovelTest(SessionContext& s) {
  s.carousel.ShovelTest();
  s.keyboard.FlushKeyboard();
}

void SwapToggle(SessionContext& s) {
  if (s.link.ReadTimer(s.Port(), Timer::SwapAtResetEnd) == "1") {
    s.link.SetRelay(s.Port(), Relay::SwapDrive);
  } else {
    s.link.ResetRelay(s.Port(), Relay::SwapDrive);
  }
  s.keyboard.FlushKeyboard();
}

void SwapTest(SessionContext& s) {
  s.carousel.SwapTest();
  s.keyboard.FlushKeyboard();
}

struct CharacterCommand {
  char key;
  void (*run)(SessionContext&);
};

constexpr CharacterCommand kCharacterCommands[] = {
    {'1', SlotOne},      {'2', SlotTwo},     {'I', Initialize}, {'i', Initialize},
    {'R', ConfirmReset}, {'r', ConfirmReset}, {'n', TurnToggle}, {'N', TurnTest},
    {'s', ShovelToggle}, {'S', ShovelTest},  {'w', SwapToggle}, {'W', SwapTest},
};

// Lift commands: each key goes to one position of a pair.

// The words a pair of positions is made of: its lower position and the
// distance to the upper one; the top pair stands (Levels - 1) pitches higher.
struct Pair {
  uint16_t base;
  uint16_t distance;
  bool atTop;
};

constexpr Pair kTransfer{DataWord::zXfer, DataWord::dzXfer, false};
constexpr Pair kCassetteBottom{DataWord::zOfs, DataWord::dzPlc, false};
constexpr Pair kCassetteTop{DataWord::zOfs, DataWord::dzPlc, true};

struct LiftCommand {
  char key;
  Pair pair;
  bool upper;
};

constexpr LiftCommand kLiftCommands[] = {
    {'f', kTransfer, false},       {'F', kTransfer, true},       {'b', kCassetteBottom, false},
    {'B', kCassetteBottom, true},  {'t', kCassetteTop, false},   {'T', kCassetteTop, true},
};

// Arrow keys.

void LiftUp(SessionContext& s) {
  s.carousel.LiftUp(s.state.LiftPosition, s.keyboard.ShiftHeld() ? kLiftStepShifted : kLiftStep);
}

void LiftDown(SessionContext& s) {
  s.carousel.LiftDown(s.state.LiftPosition, s.keyboard.ShiftHeld() ? kLiftStepShifted : kLiftStep);
}

void TurnStep(SessionContext& s, uint16_t command, int direction) {
  if (AwaitTurnAxis(s)) {
    s.link.WriteDataWord(s.Port(), DataWord::TurnCommand, command);
    s.state.TurnPosition = static_cast<uint16_t>(s.state.TurnPosition + direction);
  }
  s.keyboard.FlushKeyboard();
}

void TurnStepOut(SessionContext& s) { TurnStep(s, carousel::Command::TurnStepOut, +1); }
void TurnStepIn(SessionContext& s) { TurnStep(s, carousel::Command::TurnStepIn, -1); }

struct ArrowCommand {
  uint16_t scanCode;
  void (*run)(SessionContext&);
};

constexpr ArrowCommand kArrowCommands[] = {
    {console::scan::kUp, LiftUp},
    {console::scan::kDown, LiftDown},
    {console::scan::kRight, TurnStepOut},
    {console::scan::kLeft, TurnStepIn},
};

int64_t MsOfDay(const console::TimeOfDay& t) {
  return ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + int64_t{t.hundredths} * 10;
}

}  // namespace

bool RunLiftCommand(SessionContext& s, char key) {
  const LiftCommand* command = nullptr;
  for (const LiftCommand& c : kLiftCommands) {
    if (c.key == key) command = &c;
  }
  if (command == nullptr) return false;

  carousel::Carousel& c = s.carousel;
  const int port = s.Port();
  const Pair& pair = command->pair;
  // Always in this order: base, lift, pitch (top pair only), distance.
  const uint16_t base = c.ReadDataValue(port, pair.base);
  s.state.LiftPosition = c.ReadDataValue(port, DataWord::LiftPosition);
  const uint16_t pitch = pair.atTop ? c.ReadDataValue(port, DataWord::zPth) : 0;
  const uint16_t distance = c.ReadDataValue(port, pair.distance);
  // Levels 0 gives base - pitch: the product wraps like the controller's words.
  const auto lower =
      pair.atTop ? static_cast<uint16_t>((uint32_t{s.state.Levels} - 1U) * pitch + base) : base;
  // The upper position as a full sum, so a sum past 65535 is never mistaken
  // for a low lift position.
  const uint32_t upper = uint32_t{lower} + distance;
  const auto target = static_cast<uint16_t>(command->upper ? upper : lower);
  const uint32_t partner = command->upper ? lower : upper;

  carousel::LiftMode mode = carousel::LiftMode::Safe;
  if (s.state.LiftPosition == partner && s.link.ReadTimer(port, Timer::TurnIn) == "1") {
    mode = carousel::LiftMode::Direct;
  }
  c.MoveLift(target, mode);
  return true;
}

bool AwaitTurnAxis(SessionContext& s) {
  console::Clock& clock = s.keyboard.Time();
  const int64_t start = MsOfDay(clock.GetTime());
  constexpr int64_t kDayMs = 24LL * 3600 * 1000;
  for (;;) {
    clock.Delay(2);
    if (s.link.ReadRelay(s.Port(), Relay::TurnBusy) == "0") return true;
    s.keyboard.PollKeyboard();
    if (s.keyboard.AbortRequested()) return false;
    // Measured on the time of day, so a step across midnight still ends.
    const int64_t elapsed = ((MsOfDay(clock.GetTime()) - start) % kDayMs + kDayMs) % kDayMs;
    if (elapsed >= kTurnStepPatienceMs) return false;
  }
}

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
    if (!RunLiftCommand(s, c)) Bell(s);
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
    s.console.GotoXY(state.promptAnchor.column, state.promptAnchor.RowNow(s.console));
    s.carousel.ShowLiftPosition(state.LiftPosition);
    s.carousel.ShowTurnPosition(state.TurnPosition);
    s.carousel.ShowShovelState(state.ShovelState);
    s.carousel.EchoMenuKey();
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
  if (s.linkUp) s.carousel.ResetCarousel();
  s.link.SendCQ(s.Port());
  s.console.Flush();
}

}  // namespace session
