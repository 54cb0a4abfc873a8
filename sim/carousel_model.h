// The carousel behind the controller: lift, shovel, turn and swap drives,
// the ready, initialisation and reset handshakes, and the interlocks a real
// machine would break on. Time is passed in, so the model runs as fast as a
// test steps it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

/// Milliseconds of simulated time since the model started.
using Millis = int64_t;

struct ModelSettings {
  int32_t liftSpeed = 2000;  // lift units per second
  uint16_t liftStart = 0;
  Millis shovelMs = 400;
  Millis turnMs = 500;
  Millis turnBusyMs = 300;  // relay 6901 after a turn command
  Millis swapMs = 400;
  Millis busyMs = 300;   // ready relay off after activation and init commands
  Millis resetMs = 200;  // relay 2 comes this long after the last reset step
  bool secondPhase = false;
  uint16_t levels = 21;
  uint16_t carPos = 9;
  uint16_t serialNumber = 1234;
  uint16_t zOfs = 300;
  uint16_t dzPlc = 150;
  uint16_t zPth = 420;
  uint16_t zXfer = 2000;
  uint16_t dzXfer = 120;
  uint16_t turnIn = 0;
  uint16_t turnSlot2 = 1800;
  uint16_t turnOut = 900;
};

/// Something worth a log line; kind "collision" marks a broken interlock.
struct ModelEvent {
  std::string kind;
  std::string detail;
};

struct TimerReading {
  bool contact = false;
  uint16_t current = 0;  // elapsed time in 10 ms units, up to the preset
  uint16_t preset = 0;
};

class CarouselModel {
 public:
  explicit CarouselModel(const ModelSettings& settings);

  void SetRelay(int32_t relay, Millis now);
  void ResetRelay(int32_t relay, Millis now);
  bool ReadRelay(int32_t relay, Millis now) const;
  TimerReading ReadTimer(int32_t timer, Millis now) const;
  void WriteWord(uint16_t address, uint16_t value, Millis now);
  uint16_t ReadWord(uint16_t address, Millis now) const;
  /// False while the word changes by itself (the lift position during a move).
  bool WordSettled(uint16_t address, Millis now) const;

  int Collisions() const { return collisions_; }
  /// The events since the last call, oldest first.
  std::vector<ModelEvent> TakeEvents();

 private:
  // A two-ended drive: it stands at the end its relay leads to once the
  // travel time since the last change has passed.
  struct Drive {
    bool set = false;
    Millis changedAt = -1'000'000'000;
    Millis travelMs = 0;
    bool Arrived(Millis now) const { return now - changedAt >= travelMs; }
    bool AtSetEnd(Millis now) const { return set && Arrived(now); }
    bool AtResetEnd(Millis now) const { return !set && Arrived(now); }
    TimerReading EndTimer(bool setEnd, Millis now) const;
  };

  struct LiftMove {
    uint16_t from = 0;
    uint16_t to = 0;
    Millis startedAt = 0;
    Millis durationMs = 0;
  };

  void DriveRelay(int32_t relay, bool set, Millis now);
  void MoveLift(uint16_t target, Millis now);
  void TurnCommand(uint16_t command, Millis now);
  uint16_t LiftPosition(Millis now) const;
  bool LiftBusy(Millis now) const;
  bool ShovelIn(Millis now) const { return shovel_.AtResetEnd(now); }
  bool TurnIn(Millis now) const { return turn_.AtResetEnd(now); }
  uint16_t ShovelOutLimit() const;
  bool StoredRelay(int32_t relay) const;
  void Note(std::string kind, std::string detail);
  void Collision(std::string detail);

  ModelSettings settings_;
  Drive shovel_;
  Drive turn_;
  Drive swap_;
  LiftMove lift_;
  Millis readyFrom_ = 0;
  Millis turnBusyUntil_ = 0;
  bool resetArmed_ = false;
  Millis resetArmedAt_ = 0;
  std::map<int32_t, bool> relays_;
  std::map<uint16_t, uint16_t> words_;
  int collisions_ = 0;
  std::vector<ModelEvent> events_;
};

}  // namespace sim
