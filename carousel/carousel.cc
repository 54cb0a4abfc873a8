#include "carousel/carousel.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "carousel/register_map.h"
#include "console/format.h"
#include "runtime/short_text.h"

namespace carousel {

namespace {

// Waits, in units of WaitTenths.
constexpr int32_t kReadySettle = 3;   // before the ready poll starts
constexpr int32_t kReadyConfirm = 2;  // before the confirming read
constexpr int32_t kDrivePause = 10;   // lets a shovel or turn drive start its travel
constexpr int32_t kTimerPoll = 2;     // between readings of a drive's end timer
constexpr int32_t kLiftPoll = 3;      // between readings of the lift busy relay
constexpr int32_t kTurnSettle = 3;    // after a turn command, before the shovel goes out
constexpr int32_t kTestStepPause = 2;

constexpr uint16_t kFieldWidth = 5;
constexpr std::string_view kShovelInText = "   IN";
constexpr std::string_view kShovelOutText = "  OUT";
constexpr char kNoCharacter = 0;
constexpr char kTab = 9;

constexpr std::string_view kOn = "1";
constexpr std::string_view kOff = "0";

}  // namespace

bool Carousel::WaitReady(int port) {
  keyboard_.WaitTenths(kReadySettle);
  link_.WaitRelay(port, Relay::Ready);
  if (keyboard_.AbortRequested()) return false;
  keyboard_.WaitTenths(kReadyConfirm);
  return link_.ReadRelay(port, Relay::Ready) == kOn;
}

Reading Carousel::ReadDataValue(int port, uint16_t dataWord) {
  // A word the controller is still changing can read torn; two agreeing
  // readings in a row are taken as settled.
  for (;;) {
    const std::string first = link_.ReadDataWord(port, dataWord);
    const std::string second = link_.ReadDataWord(port, dataWord);
    if (first == second) return runtime::WordOfReply(first);
    // Replies that never settle would hold the program here for good: the
    // keyboard is looked at as a wait would, so Esc and the end signals end it.
    keyboard_.PollKeyboard();
    if (keyboard_.AbortRequested()) return std::nullopt;
  }
}

Reading Carousel::ReadLiftPosition() { return ReadDataValue(state_.PortNumber, DataWord::LiftPosition); }

void Carousel::WriteField(const Anchor& anchor, std::string_view text) {
  console::Console& screen = keyboard_.Screen();
  keyboard_.SaveCursor();
  // A line that scrolled off the top has no place left to write to; writing
  // anyway would land the field wherever the cursor stands.
  const int row = anchor.RowNow(screen);
  if (row >= 1) {
    screen.GotoXY(anchor.column, row);
    screen.Write(text);
  }
  keyboard_.RestoreCursor();
  screen.Flush();
}

void Carousel::ShowLiftPosition(uint16_t& position) {
  position = ReadLiftPosition().value_or(0);
  WriteField(state_.liftAnchor, console::NumberText(position, kFieldWidth));
}

void Carousel::ShowTurnPosition(uint16_t position) {
  WriteField(state_.turnAnchor, console::NumberText(position, kFieldWidth));
}

void Carousel::ShowShovelState(uint16_t state) {
  WriteField(state_.shovelAnchor, state == 0 ? kShovelInText : kShovelOutText);
}

void Carousel::EchoMenuKey() {
  // Cursor keys have no character and Tab would move the cursor: the field
  // keeps the last key that can be shown.
  if (state_.LastKey == kNoCharacter || state_.LastKey == kTab) return;
  WriteField(state_.promptAnchor, std::string(1, state_.LastKey));
}

void Carousel::InitializeCarousel() {
  const int port = state_.PortNumber;
  link_.SetRelay(port, Relay::Activation);
  WaitReady(port);
  link_.SetRelay(port, Relay::InitEnable);
  link_.ResetRelay(port, Relay::ResetRequest);
  link_.WriteDataWord(port, DataWord::InitCommand, Command::InitFirstPhase);
  link_.WriteDataWord(port, DataWord::InitFlag, Command::InitFlagOn);
  if (link_.ReadRelay(port, Relay::SecondInitPhase) == kOn) {
    WaitReady(port);
    link_.WriteDataWord(port, DataWord::InitCommand, Command::InitSecondPhase);
  }
  WaitReady(port);
  link_.SetRelay(port, Relay::InitComplete);
  link_.WriteDataWord(port, DataWord::InitSignature, Command::InitSignature);
}

void Carousel::ResetCarousel() {
  const int port = state_.PortNumber;
  console::Console& screen = keyboard_.Screen();
  // The operator sees each step's answer as it comes, so a stuck reset shows
  // how far it got.
  auto show = [&screen](const std::string& reply) {
    screen.Write(reply);
    screen.Flush();
  };
  show(link_.ResetRelay(port, Relay::InitEnable));
  show(link_.SetRelay(port, Relay::ResetRequest));
  show(link_.SetRelay(port, Relay::ResetStepOne));
  show(link_.SetRelay(port, Relay::ResetStepTwo));
  link_.WaitRelay(port, Relay::ResetDone);
  show(link_.WriteDataWord(port, DataWord::InitSignature, Command::ResetSignature));
}

void Carousel::MoveLift(uint16_t target, LiftMode mode) {
  const int port = state_.PortNumber;
  const bool safe = mode == LiftMode::Safe;
  bool shovelWasOut = false;
  bool turnWasOut = false;
  if (safe) {
    // The shovel comes in before the turn: a turning carriage must not carry
    // an extended shovel into the rack.
    if (link_.ReadTimer(port, Timer::ShovelIn) != kOn) {
      shovelWasOut = true;
      link_.ResetRelay(port, Relay::ShovelDrive);
      keyboard_.WaitTenths(kDrivePause);
    }
    if (link_.ReadTimer(port, Timer::TurnIn) != kOn) {
      turnWasOut = true;
      link_.ResetRelay(port, Relay::TurnDrive);
      keyboard_.WaitTenths(kDrivePause);
    }
    for (;;) {
      keyboard_.WaitTenths(kTimerPoll);
      if (link_.ReadTimer(port, Timer::ShovelIn) == kOn && link_.ReadTimer(port, Timer::TurnIn) == kOn) break;
      if (keyboard_.AbortRequested()) break;
    }
  }
  link_.WriteDataWord(port, DataWord::LiftPosition, target);
  do {
    keyboard_.WaitTenths(kLiftPoll);
  } while (link_.ReadRelay(port, Relay::LiftBusy) != kOff && !keyboard_.AbortRequested());
  if (safe) {
    if (turnWasOut) {
      link_.SetRelay(port, Relay::TurnDrive);
      keyboard_.WaitTenths(kDrivePause);
    }
    if (shovelWasOut) {
      link_.SetRelay(port, Relay::ShovelDrive);
      keyboard_.WaitTenths(kDrivePause);
    }
  }
  // The shared LiftPosition is left to the menu's next display pass.
  uint16_t shown = target;
  ShowLiftPosition(shown);
}

void Carousel::LiftUp(uint16_t& position, uint16_t step) {
  const Reading now = ReadLiftPosition();
  if (!now) return;
  position = *now;
  // Clamped, not wrapped: a wrapped sum would be a low target and drive the
  // lift down on an "up" key.
  const uint32_t sum = static_cast<uint32_t>(position) + step;
  position = static_cast<uint16_t>(std::min<uint32_t>(sum, UINT16_MAX));
  link_.WriteDataWord(state_.PortNumber, DataWord::LiftPosition, position);
}

void Carousel::LiftDown(uint16_t& position, uint16_t step) {
  const Reading now = ReadLiftPosition();
  if (!now) return;
  position = *now;
  position = position >= step ? static_cast<uint16_t>(position - step) : 0;
  link_.WriteDataWord(state_.PortNumber, DataWord::LiftPosition, position);
}

void Carousel::MoveTurn(TurnMode mode) {
  const int port = state_.PortNumber;
  bool shovelWasOut = false;
  if (link_.ReadTimer(port, Timer::ShovelIn) != kOn) {
    shovelWasOut = true;
    link_.ResetRelay(port, Relay::ShovelDrive);
    keyboard_.WaitTenths(kDrivePause);
  }
  do {
    keyboard_.WaitTenths(kTimerPoll);
  } while (link_.ReadTimer(port, Timer::ShovelIn) != kOn && !keyboard_.AbortRequested());

  switch (mode) {
    case TurnMode::Toggle:
      if (link_.ReadTimer(port, Timer::TurnIn) == kOn) {
        link_.SetRelay(port, Relay::TurnDrive);
        LoadTurnPosition(DataWord::TurnPositionOut);
      } else if (link_.ReadTimer(port, Timer::TurnIn) == kOff) {
        // Asked again: only a clear "not in" may pull the turn in; an error
        // or a missing answer commands nothing.
        link_.ResetRelay(port, Relay::TurnDrive);
        LoadTurnPosition(DataWord::TurnPositionIn);
      }
      break;
    case TurnMode::Slot1:
    case TurnMode::Slot2: {
      const bool slot1 = mode == TurnMode::Slot1;
      link_.ResetRelay(port, Relay::TurnDrive);
      do {
        keyboard_.WaitTenths(kTimerPoll);
      } while (link_.ReadRelay(port, Relay::TurnBusy) != kOff && !keyboard_.AbortRequested());
      link_.WriteDataWord(port, DataWord::TurnCommand, slot1 ? Command::TurnToSlot1 : Command::TurnToSlot2);
      LoadTurnPosition(slot1 ? DataWord::TurnPositionIn : DataWord::TurnPositionSlot2);
      break;
    }
  }
  keyboard_.WaitTenths(kTurnSettle);
  if (shovelWasOut) link_.SetRelay(port, Relay::ShovelDrive);
}

void Carousel::LoadTurnPosition(uint16_t dataWord) {
  // A position that could not be read leaves the last known one standing.
  if (const Reading position = ReadDataValue(state_.PortNumber, dataWord)) state_.TurnPosition = *position;
}

void Carousel::ShovelTestStep() {
  const int port = state_.PortNumber;
  // Reversed only at an end; while the shovel travels both timers read "0".
  if (link_.ReadTimer(port, Timer::ShovelIn) == kOn) {
    link_.SetRelay(port, Relay::ShovelDrive);
    state_.ShovelState = 1;
  } else if (link_.ReadTimer(port, Timer::ShovelOut) == kOn) {
    link_.ResetRelay(port, Relay::ShovelDrive);
    state_.ShovelState = 0;
  }
  keyboard_.WaitTenths(kTestStepPause);
}

void Carousel::SwapTestStep() {
  const int port = state_.PortNumber;
  if (link_.ReadTimer(port, Timer::SwapAtResetEnd) == kOn) {
    link_.SetRelay(port, Relay::SwapDrive);
  } else if (link_.ReadTimer(port, Timer::SwapAtSetEnd) == kOn) {
    link_.ResetRelay(port, Relay::SwapDrive);
  }
  keyboard_.WaitTenths(kTestStepPause);
}

template <typename Step>
void Carousel::RunCycle(Step step) {
  // Keys typed during a step are collected by its waits; the cycle ends after
  // the step that saw one, and the flush lets the menu go on.
  do {
    step();
  } while (keyboard_.KeyBuffer().empty() && !keyboard_.AbortRequested());
  keyboard_.FlushKeyboard();
}

void Carousel::ShovelTest() {
  RunCycle([this] { ShovelTestStep(); });
}

void Carousel::TurnTest() {
  RunCycle([this] { MoveTurn(TurnMode::Toggle); });
}

void Carousel::SwapTest() {
  RunCycle([this] { SwapTestStep(); });
}

}  // namespace carousel
