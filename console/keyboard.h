// Keyboard state shared by the whole program: the Esc flag, the keys typed
// during waits, the abortable wait and the cursor helpers built on them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/clock.h"
#include "console/console.h"

namespace console {

class Keyboard {
 public:
  Keyboard(Console& console, Clock& clock) : console_(console), clock_(clock) {}

  Console& Screen() { return console_; }
  Clock& Time() { return clock_; }

  /// The operator's Esc flag; cleared only by FlushKeyboard.
  bool AbortRequested() const { return abortRequested_; }
  void RequestAbort() { abortRequested_ = true; }
  /// Called whenever a wait's keyboard poll reads Esc.
  void OnEsc(std::function<void()> heard) { onEsc_ = std::move(heard); }
  /// Keys typed during waits, Backspace applied, at most 255.
  const std::string& KeyBuffer() const { return keyBuffer_; }
  void ClearKeyBuffer() { keyBuffer_.clear(); }

  /// Drops every waiting key, empties KeyBuffer and clears AbortRequested.
  void FlushKeyboard();
  /// Reads one waiting key into the keyboard state; 0 when none was read.
  char PollKeyboard();
  /// Looks for the operator's stop without waiting and without reading any
  /// other key: an Esc that waits (also the one an end delivers) is taken and
  /// sets AbortRequested; the other keys stay queued, in order, for whoever
  /// reads keys next. True while AbortRequested is set.
  bool LookForStop();
  /// Waits n units of about a tenth of a second (tick semantics of the
  /// 18.2 Hz clock), collecting keys; ends at once on Esc.
  void WaitTenths(int32_t n);
  /// One key press; remembers its modifier state for ShiftHeld.
  KeyEvent ReadKeyEvent();
  /// True when Shift was held with the last key of ReadKeyEvent.
  bool ShiftHeld() const { return (lastKeyState_ & 0xFF & kShiftPressed) != 0; }

  void SaveCursor();
  void RestoreCursor();

 private:
  Console& console_;
  Clock& clock_;
  bool abortRequested_ = false;
  std::string keyBuffer_;
  uint32_t lastKeyState_ = 0;
  std::function<void()> onEsc_;
  uint8_t savedColumn_ = 0, savedRow_ = 0;
};

/// Carriage return, then a line end: the cursor goes to column 1 of the next line.
void NewLine(Console& console);

}  // namespace console
