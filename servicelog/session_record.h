// The facts of one session as its log tells them: the visit, the commands
// with their outcomes, the test cycles, the end, the faults and the check of
// the log's chain. Built line by line, in bounded memory; the service report
// and the device history are made from it.
//
// A line is read only when every field it uses has the type and range the
// log writes; any other line is counted as unreadable and changes nothing, so
// a hostile or damaged log can neither make a count negative nor pass off a
// number it could never hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servicelog/chain.h"
#include "servicelog/json_line.h"
#include "servicelog/log_reader.h"
#include "servicelog/log_sequence.h"
#include "servicelog/signing_key.h"

namespace servicelog {

/// How a command ended, in the order of precedence.
enum class Outcome {
  Done,
  Declined,       // "Reset? [Y/N]" answered with no
  StoppedByEsc,
  StoppedByKey,   // a test cycle ended by a key
  NoLink,         // none of its requests was answered
  Failed,         // some request was not answered, or with an error
  EndsSession,    // Esc at the menu
  NoCommand,      // a key without a command: a beep
  NotEnded,       // the log stops before the command ended
};
std::string_view OutcomeText(Outcome outcome);

/// Statistics of the timed cycles of one test run; times in seconds.
struct CycleStats {
  int64_t cycles = 0;  // timed: each from one drive-out to the next
  double shortest = 0, longest = 0, total = 0;
  double Mean() const { return cycles > 0 ? total / static_cast<double>(cycles) : 0; }
  void Add(double seconds);
};

/// The median of `times` (not empty); it reorders them.
double MedianOf(std::vector<double>& times);

struct CommandRecord {
  double t = 0;                 // seconds since the log's start
  std::optional<double> end;    // when it ended
  std::string key, command;     // as the log names them
  Outcome outcome = Outcome::NotEnded;
  std::string failure;          // for Failed: what failed, in words
  int64_t requests = 0, faults = 0;
  int64_t answered = 0, unanswered = 0;  // requests by their final reply
  bool esc = false, declined = false, lineLost = false;
  std::optional<int64_t> liftTarget;
  std::optional<double> liftReadyAfter;  // seconds from the target to the lift's ready
  std::string test;             // "turn", "shovel", "swap" for a test run
  std::string stoppedBy;        // a test run: "Esc" or "key"
  /// The cycles the log numbers: each drive out of the test; the last may
  /// not be timed (the test ended before the next one).
  int64_t cyclesLogged = 0;
  CycleStats cycles;
  std::vector<double> cycleTimes;  // the timed cycles, for their median
  std::optional<double> cycleStart;
  std::optional<double> liftSentAt;
  /// The shovel as the menu last showed it before the key: 0 in, 1 out.
  std::optional<int64_t> shovelBefore;
};

/// Why a test run's cycles time something else than the test alone, in
/// words; empty when they do not. A turn test with the shovel out pulls the
/// shovel in and puts it out again at every step.
std::string OtherStateOf(const CommandRecord& run);

/// The fault kinds the log names, in report order.
inline constexpr std::array<std::string_view, 6> kFaultKinds = {
    "no answer", "error answer", "garbled reply", "late reply discarded", "late reply taken", "damaged write answer"};
/// The same kinds as the keys of a JSON document.
inline constexpr std::array<std::string_view, 6> kFaultKeys = {
    "noAnswer", "errorAnswer", "garbledReply", "lateReplyDiscarded", "lateReplyTaken", "damagedWriteAnswer"};

struct LineLoss {
  double t = 0;
  std::string detail;
};

/// What a log records, as its start line (or, in a log of the first
/// format, its events) says.
enum class RecordKind { Session, Check };

struct SessionRecord {
  bool isLog = false;  // the first line is a service log's start
  RecordKind kind = RecordKind::Session;
  int64_t formatVersion = 1;  // of the log: 1 before the start line named it
  bool menuShown = false;     // the session reached the menu: a visit
  /// A session that reached the menu, as the history counts visits.
  bool IsVisit() const { return kind == RecordKind::Session && menuShown; }
  // The visit.
  std::string version, startIso, user, host, ticket, site, operatorName, notice, port, device;
  std::optional<int64_t> portNumber, comportStatus;
  std::optional<bool> linkUp;
  std::optional<std::string> commReply;  // the reply to the communication request "CR"
  std::optional<int64_t> serial;
  struct Word {
    std::string word;
    int64_t value = 0;
    bool read = true;
  };
  std::vector<Word> configuration;
  // The commands: the start-up first, the exit steps last.
  std::vector<CommandRecord> commands;
  int64_t commandsLeftOut = 0;  // past the limit of rows kept
  int64_t menuRequests = 0;     // the live readings between commands
  // The end.
  std::optional<std::array<int64_t, 3>> readings;  // lift, turn, shovel (0 in, 1 out)
  std::string endReason;
  std::string endSignal;  // the end signal or console event by name, when the log names it
  std::optional<int64_t> exitStatus;
  std::optional<double> endT, lastT;
  bool logFull = false;
  std::string logFullDetail;
  std::vector<LineLoss> lineLosses;
  int64_t lineLossesLeftOut = 0;
  // The faults by kind, as kFaultKinds.
  std::array<int64_t, kFaultKinds.size()> faults{};
  int64_t unreadableLines = 0, lines = 0;
  int64_t crlfLines = 0;  // lines that end in CR LF: line endings converted
  bool cutShort = false;  // the file ends in a part of a line
  bool beingWritten = false;  // its writer still holds the file (ReadSessionRecord)
  ChainVerdict chain;
  // The signature: the key the start line names (or why it is unsigned),
  // and what the seal carries.
  std::string keyFingerprint, unsignedWhy;
  std::string sealSignature, sealUnsignedWhy, sealPrev;
  /// Filled by whoever checks it with a key (CheckSignature).
  SignatureCheck signature;
  /// The log before it in its folder, as its start line names it; none in a
  /// log of an earlier version.
  std::optional<PreviousLog> previous;
  /// Its two ends, as the sequence of a folder's logs links them.
  std::string firstLineHash, lastLineHash;
  std::optional<int64_t> lastLineNumber;

  int64_t FaultTotal() const;
  /// Test runs of one kind merged: the mean over every cycle of the session.
  CycleStats CyclesOf(std::string_view test) const;
};

/// The most command rows, line losses and cycle times a record keeps;
/// beyond them only counts grow.
inline constexpr std::size_t kMostCommands = 5000;
inline constexpr std::size_t kMostLineLosses = 100;
inline constexpr std::size_t kMostCycleTimes = 100'000;
/// The most bytes kept of one text of the log (an operator's name, a key).
inline constexpr std::size_t kMostTextBytes = 1024;

/// Builds a record from a log's lines.
class RecordBuilder {
 public:
  /// With `quick`, lines that are requests are not read field by field (the
  /// history needs none of them) and the chain is not checked.
  explicit RecordBuilder(bool quick = false) : quick_(quick) {}
  void Line(const LogLine& line);
  /// False once the file is known to be no log, so that the rest of it (of
  /// any size) need not be read: its first line is none of a log's, or is
  /// still coming (`inLongLine`) and already too long to be one.
  bool WantsMore(bool inLongLine);
  SessionRecord Finish();
  /// What the lines so far told.
  const SessionRecord& SoFar() const { return record_; }

 private:
  void Read(const JsonObject& o, double t);
  void Open(CommandRecord row);
  void Close(double t);
  bool Event(const JsonObject& o, std::string_view event, double t);

  bool quick_;
  bool first_ = true;
  // The last whole line so far: the log's end, once all lines are in.
  std::string lastLine_;
  Sha256::Digest lastDigest_{};
  std::size_t cycleTimes_ = 0;  // kept in all rows, up to kMostCycleTimes
  SessionRecord record_;
  std::optional<CommandRecord> open_;
  ChainCheck chain_;
};

/// The record of a log file; `problem` says why it could not be read (the
/// record is then empty). It knows whether the file's writer still holds it.
SessionRecord ReadSessionRecord(const std::string& path, bool ownedOnly, std::string& problem, bool quick = false);

/// Whether the log at `path` is a visit's: a session that reached the menu.
/// Read only as far as it takes to tell. False when it cannot be read.
bool IsVisitLog(const std::string& path, bool ownedOnly);

/// Converts a log's ISO time ("2026-12-12T17:50:08+01:00") to seconds since
/// 1970 (UTC) and its offset in minutes; none when it is not one.
struct WallTime {
  int64_t epoch = 0;
  int offsetMinutes = 0;
};
std::optional<WallTime> ParseIsoTime(std::string_view iso);
/// The wall-clock time `seconds` after `start`, in `start`'s zone:
/// "2026-12-12T17:50:18+01:00", or "17:50:18" with `timeOnly`.
std::string WallClockText(const WallTime& start, double seconds, bool timeOnly);

}  // namespace servicelog
