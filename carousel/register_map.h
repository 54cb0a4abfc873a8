// Every controller register the system touches, by role. No other file
// writes a register number.
#pragma once

#include <cstdint>

namespace carousel {

struct Relay {
  static constexpr int32_t ResetDone = 2;          // polled until "1" at the end of a reset
  static constexpr int32_t ShovelInAtStart = 13;   // "1": shovel in when the menu starts
  static constexpr int32_t ResetRequest = 1600;    // reset by the initialisation, set by the reset
  static constexpr int32_t InitEnable = 1603;      // set by the initialisation, reset by the reset
  static constexpr int32_t ShovelDrive = 1701;     // set: shovel out; reset: shovel in
  static constexpr int32_t TurnDrive = 1702;       // set: turn out; reset: turn in
  static constexpr int32_t Activation = 1801;
  static constexpr int32_t ResetConfirmed = 1900;  // set after a reset confirmed from the menu
  static constexpr int32_t InitComplete = 1901;
  static constexpr int32_t ResetStepTwo = 1902;
  static constexpr int32_t ResetStepOne = 1903;
  static constexpr int32_t SwapDrive = 1912;
  static constexpr int32_t Ready = 1915;
  static constexpr int32_t SecondInitPhase = 3003;  // "1": the initialisation has a second phase
  static constexpr int32_t TurnBusy = 6901;         // "0": a turn command may be written
  static constexpr int32_t LiftBusy = 6902;         // "0": the lift has arrived
};

struct Timer {
  static constexpr int32_t ShovelOut = 12;
  static constexpr int32_t ShovelIn = 13;
  static constexpr int32_t TurnIn = 14;
  static constexpr int32_t SwapAtSetEnd = 16;    // the end a set swap drive leads to
  static constexpr int32_t SwapAtResetEnd = 17;  // the end a reset swap drive leads to
};

struct DataWord {
  static constexpr uint16_t InitCommand = 0;
  static constexpr uint16_t InitFlag = 5;
  static constexpr uint16_t LiftPosition = 6;
  static constexpr uint16_t zOfs = 20;
  static constexpr uint16_t dzPlc = 21;
  static constexpr uint16_t zXfer = 22;
  static constexpr uint16_t zPth = 23;
  static constexpr uint16_t Levels = 25;
  static constexpr uint16_t dzXfer = 26;
  static constexpr uint16_t CarPos = 29;
  static constexpr uint16_t TurnCommand = 50;
  static constexpr uint16_t TurnPositionIn = 80;  // also cassette slot 1
  static constexpr uint16_t TurnPositionSlot2 = 81;
  static constexpr uint16_t TurnPositionOut = 82;
  static constexpr uint16_t SNbr = 109;
  static constexpr uint16_t InitSignature = 123;
};

/// Values written to the command words.
struct Command {
  static constexpr uint16_t InitFirstPhase = 1;
  static constexpr uint16_t InitSecondPhase = 2;
  static constexpr uint16_t InitFlagOn = 1;
  static constexpr uint16_t TurnToSlot1 = 72;
  static constexpr uint16_t TurnToSlot2 = 79;
  static constexpr uint16_t TurnStepOut = 52;
  static constexpr uint16_t TurnStepIn = 53;
  static constexpr uint16_t InitSignature = 63450;  // the 16-bit pattern of -2086
  static constexpr uint16_t ResetSignature = 0;
};

}  // namespace carousel
