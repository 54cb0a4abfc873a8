// The random operator's referee: what it presses, and what it holds the
// program and the simulator to while it presses.
//
// Principles of operation. The simulator's trace is the truth about the
// line: every request that arrived, what became of it, the faults put into
// the reply and the collisions of the carousel model. The program's service
// log says what the program did; its frames, each request once per attempt,
// must be the trace's requests one for one, which lets every frame of the
// trace be traced back to the menu key whose command sent it. From there:
//   1. a collision is allowed only when it follows a raw jog (an arrow key,
//      which writes its target without pulling in the shovel and the turn),
//   2. every key is answered within a bound made of the command's specified
//      waits, the simulator's travel times and the worst a transaction can
//      take under the faults,
//   3. at rest, the lift field shows the simulator's lift position, once the
//      lift had stopped before the display pass read it,
//   4. (memory is measured by the driver),
//   5. the log accounts for every request and gives no answer that the
//      controller never sent, parses line by line, and the report's counts
//      are the log's,
//   6. every turn step and lift key that the program carried out moved the
//      simulator's carousel once: one step, one lift target.
// Nothing here touches a process or a clock: the driver feeds it lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/random_operator_log.h"

namespace random_operator {

// ---- Keys ------------------------------------------------------------------

/// What the menu does with a key, as far as the referee needs to know.
enum class Command {
  Beep,        // a key without a command
  LiftPair,    // f F b B t T: a lift move, safe unless within a pair
  LiftJog,     // Up, Down, with or without Shift: a raw lift step
  TurnStep,    // Left, Right: a raw turn step
  TurnSlot,    // 1, 2
  TurnToggle,  // n
  TurnTest,    // N, until a key
  Shovel,      // s
  ShovelTest,  // S, until a key
  Swap,        // w
  SwapTest,    // W, until a key
  Initialize,  // I, i
  Reset,       // R, r: asks "Reset? [Y/N]"
  Quit,        // Esc at the menu
};

/// A jog writes its target without pulling in the shovel and the turn.
bool IsJog(Command command);
/// A test cycle runs until a key stops it.
bool IsCycle(Command command);
std::string_view CommandName(Command command);

/// One key as tmux sends it.
struct Key {
  std::string name;      // a tmux key name ("S-Up", "Escape") or, literal, the text itself
  bool literal = false;  // sent with send-keys -l
  Command command = Command::Beep;
  /// How a person reads it in the list of the last keys.
  std::string Label() const;
};

/// One step of the operator: a menu key and what follows it.
struct Action {
  Key key;
  std::optional<Key> answer;  // the answer to "Reset? [Y/N]"
  std::optional<Key> stop;    // the key that stops a test cycle
  int stopAfterRequests = 0;  // requests the cycle sends before the stop key
};

/// Draws the operator's keys from a seed. The draw never looks at what the
/// program did, so one seed gives one sequence of keys on every run.
class KeyDraw {
 public:
  /// windows: the Windows program.
  KeyDraw(uint64_t seed, bool windows);
  Action Next();
  static Key QuitKey();

 private:
  uint64_t Below(uint64_t n);  // 0 .. n-1
  struct Weighted {
    Key key;
    int weight;
  };
  std::mt19937_64 random_;  // its output is fixed by the standard, unlike the distributions
  std::vector<Weighted> menu_;
  std::vector<Key> answers_, stops_;
  int total_ = 0;
};

// ---- Timing ----------------------------------------------------------------

/// The simulator's timing and the configuration words it is started with.
struct SimTiming {
  int liftSpeed = 2000;  // units per second
  int shovelMs = 400, turnMs = 500, turnBusyMs = 300, swapMs = 400, busyMs = 300, resetMs = 200;
  int lineRate = 9600;  // baud, 11 bits a byte
  int scanMs = 3;
  uint16_t levels = 21, zOfs = 300, dzPlc = 150, zPth = 420, zXfer = 2000, dzXfer = 120;
  /// The simulator's options for these values.
  std::vector<std::string> Options() const;
  /// The highest lift target a pair key can ask for.
  uint16_t HighestTarget() const;
};

/// The program's wait of n units: the smallest tick count k with
/// k * 10 / 18 > n, at 18.2 ticks a second.
double WaitSeconds(int units);
/// The longest one transaction takes by the link's rules when every attempt
/// fails: four reads of 55 ms with the 20 ms grace and the 25 ms tail of a
/// broken reply, the frame and a reply on the line, a write's wait of 55 ms
/// for a late answer before each attempt after the first, and the 300 ms
/// drain.
double WorstTransactionSeconds(const SimTiming& timing);

/// The bound within which a key must be answered, and how it is made up.
struct KeyBound {
  int transactions = 0;    // on the command's longest path, polls apart
  double waits = 0;        // its specified waits, seconds
  double travel = 0;       // the simulator's travel the command waits out, seconds
  double polls = 0;        // polls: one pass after the awaited state, one more for a faulty reading
  double allowance = 0;    // for a machine shared with others
  double Seconds(const SimTiming& timing) const;
};
/// The bound for a key's command with the lift at `liftNow`; for a test
/// cycle, counted from the key that stops it. Every key's answer includes
/// the next display pass.
KeyBound BoundFor(Command command, const SimTiming& timing, uint16_t liftNow);
/// Seconds added to every bound for scheduling on a loaded machine.
inline constexpr double kLoadAllowance = 3.0;

// ---- The trace -------------------------------------------------------------

struct Frame {
  std::string request;
  double t = 0;            // when it arrived, on the simulator's clock
  bool settled = false;    // the trace says what became of it
  bool delivered = false;  // its reply went out
  bool carriedOut = false;  // the controller did what it asked (no silence, no error answer, not dropped)
  double replyT = 0;       // when its reply record was written
  std::string reply;       // as sent, without CR LF
  std::string faults;      // the faults put into the reply: "garbled+late", "silence", ...
};

struct Collision {
  double t = 0;
  std::string detail;
  std::size_t frame = 0;  // the request being carried out when it happened
};

struct LiftMove {
  double t = 0;
  uint16_t from = 0, to = 0;
  std::size_t frame = 0;  // the request that started it
};

class TraceBook {
 public:
  /// One line of the trace; false when it is no record of one.
  bool Add(const std::string& line);
  const std::vector<Frame>& Frames() const { return frames_; }
  /// Every request so far has its reply record.
  bool Settled() const { return replied_ == frames_.size(); }
  const std::vector<Collision>& Collisions() const { return collisions_; }
  const std::vector<LiftMove>& LiftMoves() const { return lifts_; }
  /// Replies that carried each fault, by the fault's name.
  const std::map<std::string, long>& Injected() const { return injected_; }
  /// Silences begun (a run of silent replies counts once).
  long Silences() const { return silences_; }
  long BadLines() const { return badLines_; }

 private:
  std::vector<Frame> frames_;
  std::size_t replied_ = 0;
  std::vector<Collision> collisions_;
  std::vector<LiftMove> lifts_;
  std::map<std::string, long> injected_;
  long silences_ = 0;
  bool lastSilent_ = false;
  long badLines_ = 0;
};

// ---- The service log -------------------------------------------------------

struct Transaction {
  std::string request, reply;
  int attempts = 0;
  std::size_t firstFrame = 0;
  long key = -1;  // the menu key whose command sent it; -1 before the first
  // Attempts the log marks "no answer". On a pseudo-terminal such a request
  // may never reach the controller: the purge before the next attempt
  // discards it while the starved reader has not read it yet.
  int unanswered = 0;
};

struct LogKey {
  std::string key, command;
  std::size_t firstFrame = 0;  // the first frame after the key was read
};

class LogBook {
 public:
  /// One line of the log; false when it is not one whole JSON object.
  bool Add(const std::string& line);
  const std::vector<Transaction>& Transactions() const { return transactions_; }
  const std::vector<LogKey>& Keys() const { return keys_; }
  /// Frames sent, each request once per attempt.
  std::size_t Frames() const { return frames_; }
  /// Requests counted per minute instead of written one by one.
  long Counted() const { return counted_; }
  /// The fault lines by their detail.
  const std::map<std::string, long>& Faults() const { return faults_; }
  /// Attempts beyond the first, over every transaction.
  long Retries() const { return retries_; }
  long Lines() const { return lines_; }
  /// Lines that did not parse, and the first of them.
  long BadLines() const { return badLines_; }
  const std::string& FirstBadLine() const { return firstBad_; }
  /// The details of the "end" events.
  const std::vector<Record>& Ends() const { return ends_; }
  /// The menu key whose command sent this frame; -1 when none.
  long KeyOfFrame(std::size_t frame) const;

 private:
  std::vector<Transaction> transactions_;
  std::vector<LogKey> keys_;
  std::size_t frames_ = 0;
  long counted_ = 0;
  std::map<std::string, long> faults_;
  long retries_ = 0;
  long lines_ = 0;
  long badLines_ = 0;
  std::string firstBad_;
  std::vector<Record> ends_;
};

// ---- The checks ------------------------------------------------------------

/// Walks the log's frames beside the trace's requests, on from where it
/// stopped the last time.
class FrameCheck {
 public:
  /// `firstFrame`: the trace's first request of the program run whose log
  /// this is (the simulator serves one run after another).
  explicit FrameCheck(std::size_t firstFrame = 0) : first_(firstFrame), frame_(firstFrame) {}
  /// The first place where the two part, or a reply the log gives that the
  /// controller never sent; nothing while they agree. `complete`: the
  /// program is at rest, so both must hold the same number.
  std::optional<std::string> Disagreement(const TraceBook& trace, const LogBook& log, bool complete);

  /// Where the log's transactions stand in the trace, as far as judged.
  struct Placement {
    std::size_t first = 0;  // the trace's frame of its first attempt
    std::size_t count = 0;  // its frames the trace holds
    std::size_t lost = 0;   // its unanswered attempts the controller never read
  };
  /// The trace frames of a transaction; nothing while it is not judged.
  std::optional<Placement> TraceFramesOf(std::size_t transaction) const;
  /// The log's frame (as LogBook numbers them) a frame of the trace is.
  std::size_t LogFrameOf(std::size_t traceFrame, const LogBook& log) const;
  std::size_t FirstFrame() const { return first_; }

 private:
  std::size_t first_;
  std::size_t transaction_ = 0;
  std::size_t frame_;
  std::vector<Placement> placed_;
};

/// What the motion check has judged so far.
struct MotionTally {
  long keys = 0;        // turn step and lift keys judged
  long motions = 0;     // the simulator's motions they made
  long excused = 0;     // a motion doubled or lost where the program could not tell (see MotionCheck)
};

/// Holds every turn step and lift key to one motion: for each such key the
/// program carried out (the log has its write, answered), the simulator
/// carried out that write once, and not at all for one it did not. Two
/// cases the program cannot tell apart are counted, not failed: a write's
/// answer garbled into an error answer (asked again, rightly), or one that
/// began past the window in which the program still knows whose it is (130
/// ms after the request); and an error answer garbled into another answer
/// (taken as carried out, the safe side).
class MotionCheck {
 public:
  MotionCheck() = default;
  /// The first key that moved the carousel other than once; nothing while
  /// all agree. `complete`: the program is at rest, its last key judged too.
  /// `placed`: the frame check, run up to here, that says which trace
  /// frames are whose.
  std::optional<std::string> Disagreement(const TraceBook& trace, const LogBook& log, const FrameCheck& placed,
                                          const std::vector<Command>& pressed, const SimTiming& timing, bool complete);
  const MotionTally& Tally() const { return tally_; }

 private:
  std::size_t key_ = 0;          // the next key to judge
  std::size_t transaction_ = 0;  // the first transaction not before it
  MotionTally tally_;
};

enum class Cause { Jog, Other };
struct Attribution {
  Cause cause = Cause::Other;
  std::string why;  // for the failure report
};
/// Why a collision happened: the menu key whose frame set it off, or the raw
/// lift jog whose move was still under way. `pressed`: the commands of the
/// menu keys in the order they were pressed (the log's key events);
/// `placed`: the frame check, run up to here.
Attribution Attribute(const Collision& collision, const TraceBook& trace, const LogBook& log,
                      const std::vector<Command>& pressed, const SimTiming& timing, const FrameCheck& placed);

/// The lift position the live field must show with the program at rest, or
/// nothing when the display pass may rightly show another: the lift was
/// still moving when it was read, or a reading met a fault.
std::optional<uint16_t> LiftFieldAtRest(const TraceBook& trace, const SimTiming& timing, uint16_t liftStart);

/// The number in the lift field (columns 30 to 34 of the row that holds
/// "Actual Lift Position"); nothing when the row or a number is missing.
std::optional<long> LiftField(const std::vector<std::string>& screen);

/// The counts a service report shows: requests over every row, and faults by name.
struct ReportCounts {
  long requests = 0;
  std::map<std::string, long> faults;  // the names the log uses, found in the report's fault list
};
/// Reads the counts from a report; `faultNames` are the fault lines' details.
ReportCounts ReadReport(const std::string& report, const std::vector<std::string>& faultNames);
/// Where the report's counts differ from the log's; nothing when they agree.
std::optional<std::string> ReportDisagrees(const ReportCounts& report, const LogBook& log);

}  // namespace random_operator
