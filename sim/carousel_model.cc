/*
 * Simulates the carousel that the controller drives. Each relay, word or timer access is given the
 * simulated time, and the answer comes from the drive and lift states at that time. Writes to the
 * three drive relays, the lift position word and the turn command word start motion. Other relays
 * and words are kept in maps and read back as written, except for a few computed relays such as
 * Ready, ResetDone, TurnBusy and LiftBusy. Notable changes are logged as events, moves that break
 * an interlock between shovel, turn and lift are also counted as collisions, and TakeEvents drains
 * the log.
 */
#include "sim/carousel_model.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "carousel/register_map.h"

namespace sim {
namespace {

using carousel::Command;
using carousel::DataWord;
using carousel::Relay;
using carousel::Timer;

// Converts milliseconds to the timers' 10 ms units, clamped to 0..65535: 400 ms gives 40, and a
// negative span gives 0.
uint16_t Tens(Millis ms) { return static_cast<uint16_t>(std::clamp<Millis>(ms / 10, 0, 65535)); }

std::string Number(int64_t value) { return std::to_string(value); }

}  // namespace

// The preset always shows the full travel time, but current and contact stay zero and false while
// the drive heads for the other end. Example: shovel set out at 1000 with a 400 ms travel, read at
// 1250, gives current 25 and no contact; read at 1500 or later, it gives 40 with contact.
TimerReading CarouselModel::Drive::EndTimer(bool setEnd, Millis now) const {
  TimerReading reading;
  reading.preset = Tens(travelMs);
  if (set != setEnd) return reading;  // heading for the other end
  reading.current = Tens(std::min(now - changedAt, travelMs));
  reading.contact = Arrived(now);
  return reading;
}

// Only these words start with values. Every other word reads 0, and every stored relay other than
// SecondInitPhase reads false, until written.
CarouselModel::CarouselModel(const ModelSettings& settings) : settings_(settings) {
  shovel_.travelMs = settings.shovelMs;
  turn_.travelMs = settings.turnMs;
  swap_.travelMs = settings.swapMs;
  // A lift move with from equal to to and duration 0 means the lift stands at liftStart and is not
  // busy at any non-negative time.
  lift_.from = lift_.to = settings.liftStart;
  relays_[Relay::SecondInitPhase] = settings.secondPhase;
  words_[DataWord::zOfs] = settings.zOfs;
  words_[DataWord::dzPlc] = settings.dzPlc;
  words_[DataWord::zXfer] = settings.zXfer;
  words_[DataWord::zPth] = settings.zPth;
  words_[DataWord::Levels] = settings.levels;
  words_[DataWord::dzXfer] = settings.dzXfer;
  words_[DataWord::CarPos] = settings.carPos;
  words_[DataWord::SNbr] = settings.serialNumber;
  words_[DataWord::TurnPositionIn] = settings.turnIn;
  words_[DataWord::TurnPositionSlot2] = settings.turnSlot2;
  words_[DataWord::TurnPositionOut] = settings.turnOut;
}

void CarouselModel::SetRelay(int32_t relay, Millis now) {
  switch (relay) {
    case Relay::ShovelDrive:
    case Relay::TurnDrive:
    case Relay::SwapDrive:
      DriveRelay(relay, true, now);
      return;
    case Relay::Activation:
      // Ready reads false until busyMs after activation.
      readyFrom_ = now + settings_.busyMs;
      Note("activation", "carousel activated");
      break;
    case Relay::ResetStepTwo:
      // The controller finishes a reset only when the earlier steps came first.
      if (StoredRelay(Relay::ResetStepOne) && !StoredRelay(Relay::InitEnable)) {
        // Only the first arming records the time, so setting step two again does not restart the
        // reset's wait.
        if (!resetArmed_) resetArmedAt_ = now;
        resetArmed_ = true;
        Note("reset", "reset requested");
      } else {
        Note("sequence", "reset step two before step one or with init still enabled: ignored");
      }
      break;
    default:
      break;
  }
  // The relay is stored even when an out-of-order step two is ignored. The drive relays returned
  // earlier, because their state lives in the Drive.
  relays_[relay] = true;
}

void CarouselModel::ResetRelay(int32_t relay, Millis now) {
  switch (relay) {
    case Relay::ShovelDrive:
    case Relay::TurnDrive:
    case Relay::SwapDrive:
      DriveRelay(relay, false, now);
      return;
    case Relay::ResetStepTwo:
      // Clearing step two disarms the reset, so ResetDone reads false again.
      resetArmed_ = false;
      break;
    default:
      break;
  }
  relays_[relay] = false;
}

void CarouselModel::DriveRelay(int32_t relay, bool set, Millis now) {
  Drive& drive = relay == Relay::ShovelDrive ? shovel_ : relay == Relay::TurnDrive ? turn_ : swap_;
  // Leaves changedAt alone, so a repeated command does not restart the travel.
  if (drive.set == set) return;  // already heading there: nothing moves
  // The shovel's position before this call, which is when the turn interlock below is judged.
  const bool shovelWasIn = ShovelIn(now);
  drive.set = set;
  drive.changedAt = now;
  if (relay == Relay::ShovelDrive) {
    Note("shovel", set ? "shovel out" : "shovel in");
    if (set && LiftBusy(now)) {
      const int64_t distance = std::abs(int64_t{lift_.to} - int64_t{lift_.from});
      // The whole move's span decides, not what is left of it. With dzPlc 150 and dzXfer 120 the
      // limit is 150: a move from 0 to 200 collides, and one from 0 to 100 does not.
      if (distance > ShovelOutLimit()) {
        Collision("shovel went out during a lift move of " + Number(distance) + " units");
      }
    }
  } else if (relay == Relay::TurnDrive) {
    Note("turn", set ? "turn out" : "turn in");
    if (!shovelWasIn) Collision(std::string("turn moved ") + (set ? "out" : "in") +
                                " while the shovel is not in");
    if (set && LiftBusy(now)) Collision("turn went out while the lift moves");
  } else {
    Note("swap", set ? "swap to its set end" : "swap to its reset end");
  }
}

bool CarouselModel::ReadRelay(int32_t relay, Millis now) const {
  switch (relay) {
    case Relay::ResetDone:
      // Example: armed at 5000 with resetMs 200, it reads true from 5200 onwards.
      return resetArmed_ && now - resetArmedAt_ >= settings_.resetMs;
    case Relay::ShovelInAtStart:
      return ShovelIn(now);
    case Relay::ShovelDrive:
      return shovel_.set;
    case Relay::TurnDrive:
      return turn_.set;
    case Relay::SwapDrive:
      return swap_.set;
    case Relay::Ready:
      return now >= readyFrom_;
    case Relay::TurnBusy:
      // Covers both the busy window after a turn command and the turn drive's own travel.
      return now < turnBusyUntil_ || !turn_.Arrived(now);
    case Relay::LiftBusy:
      return LiftBusy(now);
    default:
      return StoredRelay(relay);
  }
}

TimerReading CarouselModel::ReadTimer(int32_t timer, Millis now) const {
  switch (timer) {
    case Timer::ShovelOut:
      return shovel_.EndTimer(true, now);
    case Timer::ShovelIn:
      return shovel_.EndTimer(false, now);
    case Timer::TurnIn:
      return turn_.EndTimer(false, now);
    case Timer::SwapAtSetEnd:
      return swap_.EndTimer(true, now);
    case Timer::SwapAtResetEnd:
      return swap_.EndTimer(false, now);
    default:
      return {};
  }
}

void CarouselModel::WriteWord(uint16_t address, uint16_t value, Millis now) {
  switch (address) {
    case DataWord::LiftPosition:
      // Lift writes are not stored; ReadWord derives the position from the move.
      MoveLift(value, now);
      return;
    case DataWord::TurnCommand:
      TurnCommand(value, now);
      break;
    case DataWord::InitCommand:
      if (value == Command::InitFirstPhase || value == Command::InitSecondPhase) {
        // Makes Ready read false for busyMs and drops a pending reset. The word itself is stored
        // whatever value is written.
        readyFrom_ = now + settings_.busyMs;
        resetArmed_ = false;
        Note("initialisation", value == Command::InitFirstPhase ? "first phase" : "second phase");
      }
      break;
    case DataWord::InitSignature:
      if (value == Command::InitSignature) Note("initialisation", "completed");
      if (value == Command::ResetSignature) Note("reset", "completed");
      break;
    default:
      break;
  }
  words_[address] = value;
}

void CarouselModel::TurnCommand(uint16_t command, Millis now) {
  const char* what = nullptr;
  switch (command) {
    case Command::TurnToSlot1: what = "turn to cassette slot 1"; break;
    case Command::TurnToSlot2: what = "turn to cassette slot 2"; break;
    case Command::TurnStepOut: what = "turn one step out"; break;
    case Command::TurnStepIn: what = "turn one step in"; break;
    // Returns before any event or busy window; WriteWord still stores the value.
    default: return;  // not a command the turn axis knows
  }
  Note("turn", what);
  if (!ShovelIn(now)) Collision(std::string(what) + " while the shovel is not in");
  turnBusyUntil_ = now + settings_.turnBusyMs;
}

void CarouselModel::MoveLift(uint16_t target, Millis now) {
  // Starts from the interpolated position, so a write mid-move continues from where the lift has
  // got to.
  const uint16_t from = LiftPosition(now);
  const int64_t distance = std::abs(int64_t{target} - int64_t{from});
  lift_ = {from, target, now, 0};
  // A zero-distance write logs nothing and checks no interlock.
  if (distance == 0) return;
  // Rounds up, so a 1-unit move at 2000 units/s takes 1 ms rather than 0. A 300-unit move takes
  // 150 ms.
  lift_.durationMs = (distance * 1000 + settings_.liftSpeed - 1) / settings_.liftSpeed;
  Note("lift", "lift from " + Number(from) + " to " + Number(target));
  if (!TurnIn(now)) {
    Collision("lift moved from " + Number(from) + " to " + Number(target) +
              " while the turn is not in");
  }
  if (!ShovelIn(now) && distance > ShovelOutLimit()) {
    Collision("lift moved " + Number(distance) + " units with the shovel out (at most " +
              Number(ShovelOutLimit()) + ")");
  }
}

uint16_t CarouselModel::LiftPosition(Millis now) const {
  const Millis elapsed = now - lift_.startedAt;
  if (elapsed >= lift_.durationMs) return lift_.to;
  const int64_t span = int64_t{lift_.to} - int64_t{lift_.from};
  // Linear and truncated toward the start. From 0 to 300 over 150 ms, it gives 100 at 50 ms in;
  // from 300 down to 0, it gives 200.
  return static_cast<uint16_t>(lift_.from + span * elapsed / lift_.durationMs);
}

bool CarouselModel::LiftBusy(Millis now) const {
  return now - lift_.startedAt < lift_.durationMs;
}

uint16_t CarouselModel::ShovelOutLimit() const {
  auto word = [this](uint16_t address) {
    auto found = words_.find(address);
    return found == words_.end() ? uint16_t{0} : found->second;
  };
  // Words never written count as 0, so with neither written, any move with the shovel out exceeds
  // the limit.
  return std::max(word(DataWord::dzPlc), word(DataWord::dzXfer));
}

uint16_t CarouselModel::ReadWord(uint16_t address, Millis now) const {
  if (address == DataWord::LiftPosition) return LiftPosition(now);
  auto found = words_.find(address);
  return found == words_.end() ? uint16_t{0} : found->second;
}

bool CarouselModel::WordSettled(uint16_t address, Millis now) const {
  // Only the lift position changes by itself.
  return address != DataWord::LiftPosition || !LiftBusy(now);
}

bool CarouselModel::StoredRelay(int32_t relay) const {
  auto found = relays_.find(relay);
  return found != relays_.end() && found->second;
}

// Leaves the log empty, so each event is handed out once.
std::vector<ModelEvent> CarouselModel::TakeEvents() { return std::exchange(events_, {}); }

void CarouselModel::Note(std::string kind, std::string detail) {
  events_.push_back({std::move(kind), std::move(detail)});
}

void CarouselModel::Collision(std::string detail) {
  // A collision is both counted and logged with kind "collision".
  ++collisions_;
  Note("collision", std::move(detail));
}

}  // namespace sim
