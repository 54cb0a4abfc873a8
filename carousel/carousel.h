// The carousel's operations: ready wait, agreed readings, the first readings,
// the motion commands and the endless test cycles.
//
// Each operation is a fixed sequence of host-link commands, waits and polls on
// the link's port. The operator's stop (Esc) ends the remaining waits at
// once, and the link sends no remaining command, so an operation runs out
// without effect.
// A line found lost ends the polls the same way: nothing can answer them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "carousel/operator.h"
#include "carousel/session_state.h"
#include "hostlink/host_link.h"

namespace carousel {

/// How MoveLift moves: safe pulls the shovel and the turn in first.
enum class LiftMode : int { Safe = 1, Direct = 2 };
/// What MoveTurn does.
enum class TurnMode : int { Toggle = 0, Slot1 = 1, Slot2 = 2 };
/// The pairs of lift positions the lift keys go to: a lower position and the
/// upper one a distance above it.
enum class LiftPair { Transfer, CassetteBottom, CassetteTop };
enum class PairEnd { Lower, Upper };
/// Single turn steps: out adds one to TurnPosition, in subtracts one.
enum class TurnStep { Out, In };

/// How long a single turn step waits for the turn axis before giving up.
inline constexpr int kTurnStepPatienceMs = 5000;

/// What a lift move to a pair position did.
struct LiftMove {
  bool sent = false;  // the target went out; false when a word it needs could not be read
  Reading lift;       // the lift read back after the move
};

/// The endless test cycles.
enum class TestKind { Shovel, Turn, Swap };

/// What the carousel's operations did, for whoever keeps a record of it.
/// Observers only look; nothing they do changes an operation. The default
/// does nothing.
class CarouselObserver {
 public:
  virtual ~CarouselObserver() = default;
  /// A lift move's target went out to the controller.
  virtual void LiftTargetSent(uint16_t /*target*/) {}
  /// The lift reported ready after a move to a target; false when Esc ended
  /// the wait first.
  virtual void LiftReported(bool /*ready*/) {}
  /// A test sent its drive out again: one cycle (out, in) begins.
  virtual void TestCycleBegun(TestKind /*test*/) {}
  /// A test ended: by Esc, or by a key typed.
  virtual void TestEnded(TestKind /*test*/, bool /*byEsc*/) {}
};

/// Takes a reply of the reset the moment it came, so that a stuck reset
/// shows how far it got.
using ReplyShown = std::function<void(const std::string& reply)>;

/// A data word on which two successive readings agreed; no value when the
/// agreed replies carry no number, or the stop or a lost line ended the
/// re-reading. The carousel reads its words so.
Reading ReadAgreedWord(hostlink::HostLink& link, serial::OperatorStop& stop, uint16_t dataWord);

class Carousel {
 public:
  Carousel(hostlink::HostLink& link, Operator& keys, SessionState& state) : link_(link), keys_(keys), state_(state) {}

  /// Who hears of lift moves and test cycles; none when null.
  void SetObserver(CarouselObserver* observer) { observer_ = observer != nullptr ? observer : &none_; }

  // Ready wait and readout.
  /// Waits until relay 1915 reads "1"; false when Esc ended the poll or the
  /// confirming read did not give "1".
  bool WaitReady();
  /// A data word on which two successive readings agreed; no value when the
  /// agreed replies carry no number or Esc ended the re-reading.
  Reading ReadDataValue(uint16_t dataWord);
  Reading ReadLiftPosition();
  /// Single readings when the menu starts: turn drive in, TurnPosition,
  /// LiftPosition, ShovelState (an unanswered reading gives 0, and "out").
  void TakeFirstReadings();

  // Motion commands and test cycles.
  /// Sets the activation relay and waits for ready.
  void Activate();
  void InitializeCarousel();
  /// Runs the reset sequence; each step's reply goes to `show` as it comes.
  /// `stalled` hears, once for each kind, that the wait for the reset's end
  /// goes on longer than it should: no answer, or a reset that does not end.
  void ResetCarousel(const ReplyShown& show, const std::function<void(hostlink::PollStall)>& stalled = {});
  /// After a reset the operator confirmed: waits, then tells the controller.
  void ConfirmReset();
  /// Moves the lift to `target`; the lift as read back afterwards.
  Reading MoveLift(uint16_t target, LiftMode mode);
  /// Reads the pair's words afresh and moves the lift to one end of it:
  /// directly when it stands at the other end with the turn in, safely
  /// otherwise. Nothing is sent when a word it needs could not be read.
  LiftMove MoveLiftToPair(LiftPair pair, PairEnd end);
  /// Step moves from the lift position as read now; the target written, or
  /// no value (and nothing written) when the lift could not be read.
  Reading LiftUp(uint16_t step);
  Reading LiftDown(uint16_t step);
  void MoveTurn(TurnMode mode);
  /// One turn step once the turn axis is free; false when it gave up (Esc,
  /// or the axis stayed busy for kTurnStepPatienceMs): nothing sent then.
  bool StepTurn(TurnStep step);
  /// Shovel out when it is in, otherwise in; ShovelState follows.
  void ToggleShovel();
  /// Swap drive set when it stands at its reset end, otherwise reset.
  void ToggleSwap();
  void ShovelTestStep();
  void SwapTestStep();
  void ShovelTest();
  void TurnTest();
  void SwapTest();

 private:
  /// True once Esc stopped the operation or the line is lost.
  bool Halted() const;
  /// The operator's wait, for the link's polls.
  hostlink::HostLink::Pause Pause();
  /// A relay or timer reading on which two successive replies agreed; empty
  /// when Esc or a lost line ended the re-reading.
  std::string SettledReading(const std::function<std::string()>& read);
  /// True when the reading gives `value` twice in a row. A reading that lets
  /// a motion go on is acted on only so: one garbled reply is not enough.
  static bool Confirmed(const std::function<std::string()>& read, std::string_view value);
  /// TurnPosition from a turn position word, when it could be read.
  void LoadTurnPosition(uint16_t dataWord);
  /// Polls the turn axis until it is free; false on Esc or after the patience ran out.
  bool AwaitTurnAxis();
  /// Runs the step at least once, until a key was typed or Esc; then flushes.
  template <typename Step>
  void RunCycle(TestKind test, Step step);
  /// The running test sent its drive out (when it was sent).
  void CycleBegun(TestKind test);
  /// Writes a lift target and tells the observer when it went out.
  void SendLiftTarget(uint16_t target);

  hostlink::HostLink& link_;
  Operator& keys_;
  SessionState& state_;
  CarouselObserver none_;
  CarouselObserver* observer_ = &none_;
  bool testRunning_ = false;
  TestKind test_ = TestKind::Shovel;
};

}  // namespace carousel
