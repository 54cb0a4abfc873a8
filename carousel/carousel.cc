#include "carousel/carousel.h"

#include <algorithm>
#include <string>

#include "carousel/register_map.h"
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

constexpr int32_t kFirstReadingsPause = 3;  // between the turn and the lift reading
constexpr int32_t kResetConfirmPause = 2;
constexpr int kTurnAxisPollMs = 2;

constexpr std::string_view kOn = "1";
constexpr std::string_view kOff = "0";

std::function<std::string()> TimerOf(hostlink::HostLink& link, int32_t timer) {
  return [&link, timer] { return link.ReadTimer(timer); };
}

std::function<std::string()> RelayOf(hostlink::HostLink& link, int32_t relay) {
  return [&link, relay] { return link.ReadRelay(relay); };
}

}  // namespace

bool Carousel::Halted() const { return keys_.Stopped() || link_.LineLostAt().has_value(); }

hostlink::HostLink::Pause Carousel::Pause() {
  return [this](int32_t tenths) { keys_.WaitTenths(tenths); };
}

bool Carousel::WaitReady() {
  keys_.WaitTenths(kReadySettle);
  link_.WaitRelay(Relay::Ready, Pause());
  if (Halted()) return false;
  keys_.WaitTenths(kReadyConfirm);
  return link_.ReadRelay(Relay::Ready) == kOn;
}

namespace {

/// Two agreeing readings in a row of `read`; empty when the stop or a lost
/// line ended the re-reading.
std::string Settled(hostlink::HostLink& link, serial::OperatorStop& stop, const std::function<std::string()>& read) {
  // A word or contact the controller is still changing can read torn, and a
  // reply can be garbled on the line; two agreeing readings in a row are
  // taken as settled.
  for (;;) {
    std::string first = read();
    const std::string second = read();
    if (first == second) return first;
    // Replies that never settle would hold the program here for good: Esc and
    // the end signals end it (any other key stays queued for the menu).
    if (stop.Requested() || link.LineLostAt()) return {};
  }
}

}  // namespace

Reading ReadAgreedWord(hostlink::HostLink& link, serial::OperatorStop& stop, uint16_t dataWord) {
  const std::string settled = Settled(link, stop, [&] { return link.ReadDataWord(dataWord); });
  if (settled.empty()) return std::nullopt;
  return runtime::WordOfReply(settled);
}

std::string Carousel::SettledReading(const std::function<std::string()>& read) { return Settled(link_, keys_, read); }

bool Carousel::Confirmed(const std::function<std::string()>& read, std::string_view value) {
  return read() == value && read() == value;
}

Reading Carousel::ReadDataValue(uint16_t dataWord) { return ReadAgreedWord(link_, keys_, dataWord); }

Reading Carousel::ReadLiftPosition() { return ReadDataValue(DataWord::LiftPosition); }

void Carousel::TakeFirstReadings() {
  // Single readings for the screen: an unanswered one shows as 0.
  link_.ResetRelay(Relay::TurnDrive);
  state_.TurnPosition = runtime::TextToWord(link_.ReadDataWord(DataWord::TurnPositionIn));
  keys_.WaitTenths(kFirstReadingsPause);
  state_.LiftPosition = runtime::TextToWord(link_.ReadDataWord(DataWord::LiftPosition));
  state_.ShovelState = link_.ReadRelay(Relay::ShovelInAtStart) == kOn ? 0 : 1;
}

void Carousel::Activate() {
  link_.SetRelay(Relay::Activation);
  WaitReady();
}

void Carousel::InitializeCarousel() {
  link_.SetRelay(Relay::Activation);
  WaitReady();
  link_.SetRelay(Relay::InitEnable);
  link_.ResetRelay(Relay::ResetRequest);
  link_.WriteDataWord(DataWord::InitCommand, Command::InitFirstPhase);
  link_.WriteDataWord(DataWord::InitFlag, Command::InitFlagOn);
  if (link_.ReadRelay(Relay::SecondInitPhase) == kOn) {
    WaitReady();
    link_.WriteDataWord(DataWord::InitCommand, Command::InitSecondPhase);
  }
  WaitReady();
  link_.SetRelay(Relay::InitComplete);
  link_.WriteDataWord(DataWord::InitSignature, Command::InitSignature);
}

void Carousel::ResetCarousel(const ReplyShown& show, const std::function<void(hostlink::PollStall)>& stalled) {
  show(link_.ResetRelay(Relay::InitEnable));
  show(link_.SetRelay(Relay::ResetRequest));
  show(link_.SetRelay(Relay::ResetStepOne));
  show(link_.SetRelay(Relay::ResetStepTwo));
  link_.WaitRelay(Relay::ResetDone, Pause(), stalled);
  show(link_.WriteDataWord(DataWord::InitSignature, Command::ResetSignature));
}

void Carousel::ConfirmReset() {
  keys_.WaitTenths(kResetConfirmPause);
  link_.SetRelay(Relay::ResetConfirmed);
}

Reading Carousel::MoveLift(uint16_t target, LiftMode mode) {
  const bool safe = mode == LiftMode::Safe;
  bool shovelWasOut = false;
  bool turnWasOut = false;
  if (safe) {
    // The shovel comes in before the turn: a turning carriage must not carry
    // an extended shovel into the rack.
    // Settled readings: a garbled "in" would leave a drive out during the
    // move, a garbled "out" would send it out afterwards.
    if (SettledReading(TimerOf(link_, Timer::ShovelIn)) != kOn) {
      shovelWasOut = true;
      link_.ResetRelay(Relay::ShovelDrive);
      keys_.WaitTenths(kDrivePause);
    }
    if (SettledReading(TimerOf(link_, Timer::TurnIn)) != kOn) {
      turnWasOut = true;
      link_.ResetRelay(Relay::TurnDrive);
      keys_.WaitTenths(kDrivePause);
    }
    for (;;) {
      keys_.WaitTenths(kTimerPoll);
      if (Confirmed(TimerOf(link_, Timer::ShovelIn), kOn) && Confirmed(TimerOf(link_, Timer::TurnIn), kOn)) break;
      if (Halted()) break;
    }
  }
  SendLiftTarget(target);
  do {
    keys_.WaitTenths(kLiftPoll);
  } while (!Confirmed(RelayOf(link_, Relay::LiftBusy), kOff) && !Halted());
  observer_->LiftReported(!Halted());
  if (safe) {
    if (turnWasOut) {
      link_.SetRelay(Relay::TurnDrive);
      keys_.WaitTenths(kDrivePause);
    }
    if (shovelWasOut) {
      link_.SetRelay(Relay::ShovelDrive);
      keys_.WaitTenths(kDrivePause);
    }
  }
  // The shared LiftPosition is left to the menu's next display pass.
  return ReadLiftPosition();
}

namespace {

/// The words a pair of positions is made of: its lower position and the
/// distance to the upper one; the top pair stands (Levels - 1) pitches higher.
struct PairWords {
  uint16_t base;
  uint16_t distance;
  bool atTop;
};

PairWords WordsOf(LiftPair pair) {
  switch (pair) {
    case LiftPair::Transfer:
      return {DataWord::zXfer, DataWord::dzXfer, false};
    case LiftPair::CassetteBottom:
      return {DataWord::zOfs, DataWord::dzPlc, false};
    case LiftPair::CassetteTop:
      break;
  }
  return {DataWord::zOfs, DataWord::dzPlc, true};
}

}  // namespace

LiftMove Carousel::MoveLiftToPair(LiftPair pair, PairEnd end) {
  const PairWords words = WordsOf(pair);
  // Always in this order: base, lift, pitch (top pair only), distance.
  const Reading base = ReadDataValue(words.base);
  const Reading lift = ReadLiftPosition();
  state_.LiftPosition = lift.value_or(0);
  const Reading pitch = words.atTop ? ReadDataValue(DataWord::zPth) : Reading{0};
  const Reading distance = ReadDataValue(words.distance);
  const Reading levels = words.atTop ? state_.Levels : Reading{0};
  // A position made of a word that could not be read is no position: the
  // lift is not sent anywhere, and nothing is pulled in for it either.
  if (!base || !pitch || !distance || !levels) return {};
  // Levels 0 gives base - pitch: the product wraps like the controller's words.
  const auto lower = words.atTop ? static_cast<uint16_t>((uint32_t{*levels} - 1U) * *pitch + *base) : *base;
  // The upper position as a full sum, so a sum past 65535 is never mistaken
  // for a low lift position.
  const uint32_t upper = uint32_t{lower} + *distance;
  const bool toUpper = end == PairEnd::Upper;
  const auto target = static_cast<uint16_t>(toUpper ? upper : lower);
  const uint32_t partner = toUpper ? lower : upper;

  // A lift that could not be read is not at the partner: the safe move.
  LiftMode mode = LiftMode::Safe;
  if (lift == partner && Confirmed(TimerOf(link_, Timer::TurnIn), kOn)) mode = LiftMode::Direct;
  return {true, MoveLift(target, mode)};
}

Reading Carousel::LiftUp(uint16_t step) {
  const Reading now = ReadLiftPosition();
  if (!now) return std::nullopt;
  // Clamped, not wrapped: a wrapped sum would be a low target and drive the
  // lift down on an "up" key.
  const auto target = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{*now} + step, UINT16_MAX));
  SendLiftTarget(target);
  return target;
}

Reading Carousel::LiftDown(uint16_t step) {
  const Reading now = ReadLiftPosition();
  if (!now) return std::nullopt;
  const uint16_t target = *now >= step ? static_cast<uint16_t>(*now - step) : 0;
  SendLiftTarget(target);
  return target;
}

void Carousel::MoveTurn(TurnMode mode) {
  bool shovelWasOut = false;
  if (SettledReading(TimerOf(link_, Timer::ShovelIn)) != kOn) {
    shovelWasOut = true;
    link_.ResetRelay(Relay::ShovelDrive);
    keys_.WaitTenths(kDrivePause);
  }
  do {
    keys_.WaitTenths(kTimerPoll);
  } while (!Confirmed(TimerOf(link_, Timer::ShovelIn), kOn) && !Halted());

  switch (mode) {
    case TurnMode::Toggle:
      if (Confirmed(TimerOf(link_, Timer::TurnIn), kOn)) {
        link_.SetRelay(Relay::TurnDrive);
        CycleBegun(TestKind::Turn);
        LoadTurnPosition(DataWord::TurnPositionOut);
      } else if (link_.ReadTimer(Timer::TurnIn) == kOff) {
        // Asked again: only a clear "not in" may pull the turn in; an error
        // or a missing answer commands nothing.
        link_.ResetRelay(Relay::TurnDrive);
        LoadTurnPosition(DataWord::TurnPositionIn);
      }
      break;
    case TurnMode::Slot1:
    case TurnMode::Slot2: {
      const bool slot1 = mode == TurnMode::Slot1;
      link_.ResetRelay(Relay::TurnDrive);
      do {
        keys_.WaitTenths(kTimerPoll);
      } while (!Confirmed(RelayOf(link_, Relay::TurnBusy), kOff) && !Halted());
      link_.WriteDataWord(DataWord::TurnCommand, slot1 ? Command::TurnToSlot1 : Command::TurnToSlot2);
      LoadTurnPosition(slot1 ? DataWord::TurnPositionIn : DataWord::TurnPositionSlot2);
      break;
    }
  }
  keys_.WaitTenths(kTurnSettle);
  if (shovelWasOut) link_.SetRelay(Relay::ShovelDrive);
}

namespace {

int64_t MsOfDay(const console::TimeOfDay& t) {
  return ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + int64_t{t.hundredths} * 10;
}

}  // namespace

bool Carousel::AwaitTurnAxis() {
  console::Clock& clock = keys_.Time();
  const int64_t start = MsOfDay(clock.GetTime());
  constexpr int64_t kDayMs = 24LL * 3600 * 1000;
  for (;;) {
    // A plain delay: keys typed meanwhile stay queued for the flush after the
    // step; only the stop is looked for.
    clock.Delay(kTurnAxisPollMs);
    if (Confirmed(RelayOf(link_, Relay::TurnBusy), kOff)) return true;
    if (keys_.Requested() || link_.LineLostAt()) return false;
    // Measured on the time of day, so a step across midnight still ends.
    const int64_t elapsed = ((MsOfDay(clock.GetTime()) - start) % kDayMs + kDayMs) % kDayMs;
    if (elapsed >= kTurnStepPatienceMs) return false;
  }
}

bool Carousel::StepTurn(TurnStep step) {
  if (!AwaitTurnAxis()) return false;
  const bool out = step == TurnStep::Out;
  link_.WriteDataWord(DataWord::TurnCommand, out ? Command::TurnStepOut : Command::TurnStepIn);
  // Counted here, not read back: the step only asks the turn to move.
  state_.TurnPosition = static_cast<uint16_t>(state_.TurnPosition + (out ? 1 : -1));
  return true;
}

void Carousel::ToggleShovel() {
  if (link_.ReadTimer(Timer::ShovelIn) == kOn) {
    link_.SetRelay(Relay::ShovelDrive);
    state_.ShovelState = 1;
  } else {
    link_.ResetRelay(Relay::ShovelDrive);
    state_.ShovelState = 0;
  }
}

void Carousel::ToggleSwap() {
  if (link_.ReadTimer(Timer::SwapAtResetEnd) == kOn) {
    link_.SetRelay(Relay::SwapDrive);
  } else {
    link_.ResetRelay(Relay::SwapDrive);
  }
}

void Carousel::LoadTurnPosition(uint16_t dataWord) {
  // A position that could not be read leaves the last known one standing.
  if (const Reading position = ReadDataValue(dataWord)) state_.TurnPosition = *position;
}

void Carousel::ShovelTestStep() {
  // Reversed only at an end; while the shovel travels both timers read "0".
  if (link_.ReadTimer(Timer::ShovelIn) == kOn) {
    link_.SetRelay(Relay::ShovelDrive);
    CycleBegun(TestKind::Shovel);
    state_.ShovelState = 1;
  } else if (link_.ReadTimer(Timer::ShovelOut) == kOn) {
    link_.ResetRelay(Relay::ShovelDrive);
    state_.ShovelState = 0;
  }
  keys_.WaitTenths(kTestStepPause);
}

void Carousel::SwapTestStep() {
  if (link_.ReadTimer(Timer::SwapAtResetEnd) == kOn) {
    link_.SetRelay(Relay::SwapDrive);
    CycleBegun(TestKind::Swap);
  } else if (link_.ReadTimer(Timer::SwapAtSetEnd) == kOn) {
    link_.ResetRelay(Relay::SwapDrive);
  }
  keys_.WaitTenths(kTestStepPause);
}

void Carousel::SendLiftTarget(uint16_t target) {
  // After Esc the write is not sent: no target went out.
  const bool sent = !keys_.Stopped();
  link_.WriteDataWord(DataWord::LiftPosition, target);
  if (sent) observer_->LiftTargetSent(target);
}

void Carousel::CycleBegun(TestKind test) {
  if (testRunning_ && test_ == test && !keys_.Stopped()) observer_->TestCycleBegun(test);
}

template <typename Step>
void Carousel::RunCycle(TestKind test, Step step) {
  testRunning_ = true;
  test_ = test;
  // Keys typed during a step are collected by its waits; the cycle ends after
  // the step that saw one, and the flush lets the menu go on.
  do {
    step();
  } while (!keys_.KeyTyped() && !Halted());
  testRunning_ = false;
  observer_->TestEnded(test, keys_.Stopped());
  keys_.LetGo();
}

void Carousel::ShovelTest() {
  RunCycle(TestKind::Shovel, [this] { ShovelTestStep(); });
}

void Carousel::TurnTest() {
  RunCycle(TestKind::Turn, [this] { MoveTurn(TurnMode::Toggle); });
}

void Carousel::SwapTest() {
  RunCycle(TestKind::Swap, [this] { SwapTestStep(); });
}

}  // namespace carousel
