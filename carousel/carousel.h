// The carousel's operations: ready wait, agreed readings, the live fields of
// the menu screen, the motion commands and the endless test cycles.
//
// Each operation is a fixed sequence of host-link commands, waits and polls on
// the session's port. Esc sets AbortRequested: remaining waits end at once and
// remaining commands are not sent, so an operation runs out without effect.
#pragma once

#include <cstdint>
#include <string_view>

#include "carousel/session_state.h"
#include "console/keyboard.h"
#include "link/host_link.h"

namespace carousel {

/// How MoveLift moves: safe pulls the shovel and the turn in first.
enum class LiftMode : int { Safe = 1, Direct = 2 };
/// What MoveTurn does.
enum class TurnMode : int { Toggle = 0, Slot1 = 1, Slot2 = 2 };

class Carousel {
 public:
  Carousel(hostlink::HostLink& link, console::Keyboard& keyboard, SessionState& state)
      : link_(link), keyboard_(keyboard), state_(state) {}

  // Ready wait and readout.
  /// Waits until relay 1915 reads "1"; false when Esc ended the poll or the
  /// confirming read did not give "1".
  bool WaitReady(int port);
  /// A data word on which two successive readings agreed; no value when the
  /// agreed replies carry no number or Esc ended the re-reading.
  Reading ReadDataValue(int port, uint16_t dataWord);
  Reading ReadLiftPosition();
  /// Reads the lift position into `position` and writes it at the lift anchor.
  void ShowLiftPosition(uint16_t& position);
  void ShowTurnPosition(uint16_t position);
  void ShowShovelState(uint16_t state);
  void EchoMenuKey();

  // Motion commands and test cycles.
  void InitializeCarousel();
  void ResetCarousel();
  void MoveLift(uint16_t target, LiftMode mode);
  /// Step moves from the lift position as read now; nothing is written when
  /// it could not be read.
  void LiftUp(uint16_t& position, uint16_t step);
  void LiftDown(uint16_t& position, uint16_t step);
  void MoveTurn(TurnMode mode);
  void ShovelTestStep();
  void SwapTestStep();
  void ShovelTest();
  void TurnTest();
  void SwapTest();

 private:
  /// Writes text at the anchor's place and puts the cursor back.
  void WriteField(const Anchor& anchor, std::string_view text);
  /// TurnPosition from a turn position word, when it could be read.
  void LoadTurnPosition(uint16_t dataWord);
  /// Runs the step at least once, until a key was typed or Esc; then flushes.
  template <typename Step>
  void RunCycle(Step step);

  hostlink::HostLink& link_;
  console::Keyboard& keyboard_;
  SessionState& state_;
};

}  // namespace carousel
