// The chain across a folder's logs: each new log names the log before it,
// so that a log deleted from the folder, or put in place of another, shows.
//
// Principles of operation:
// - Every log of the folder counts, whatever it records (a visit, a session
//   that ended before the menu, a check): the device is not known when a log
//   begins, and one sequence has no gaps to explain. Only names in a log's
//   form count (LogNamesNewestFirst), only the user's own regular files.
// - At its start a log records, in its start line, the log before its own
//   name: that log's name then, the hash of its first line (which log it
//   is: the first line holds its random seed), and the hash and number of
//   its last whole line then. Only the two ends of that log are read, so a
//   long log costs nothing; one still being written is recorded as far as
//   it goes.
// - The check finds, for each log, the log it names by the hash of its
//   first line. That log's last line must be the line recorded (or, when it
//   was still being written then, its line of that number). A log that is
//   not there is missing, or was replaced when another log stands under the
//   name it had; one whose line differs was changed after (its lines
//   written anew). A log that began between a log and the one it names, and
//   that no log names, was put in; one that names the same log ran at the
//   same time as the other: no fault. Times are the start lines', to the
//   second, not the names' order, which a later rename can change.
// - The newest log is named by no one: deleting it shows only against the
//   hash of its last line kept elsewhere, which the check prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace servicelog {

/// The start line's fields that name the log before.
inline constexpr std::string_view kPreviousLogField = "previousLog";
inline constexpr std::string_view kPreviousFirstField = "previousFirst";
inline constexpr std::string_view kPreviousHashField = "previousHash";
inline constexpr std::string_view kPreviousLineField = "previousLine";
inline constexpr std::string_view kPreviousProblemField = "previousProblem";

/// What a log records of the log before it in its folder.
struct PreviousLog {
  std::string file;                   // its name then; empty when there was no log before
  std::string firstHash;              // of its first line
  std::string lastHash;               // of its last whole line then
  std::optional<int64_t> lastNumber;  // that line's "n", when it had one
  std::string problem;                // why it could not be read
};

/// The first and last whole lines of a log, read at its two ends.
struct LogEnds {
  std::string firstHash, lastHash;
  std::optional<int64_t> lastNumber;
  std::string problem;  // why they could not be read
};
LogEnds ReadLogEnds(const std::string& path);

/// The newest log of `folder` by its name (LogNamesNewestFirst), for a log
/// about to be made there: asked before that log's file is, since names made
/// in the same second do not sort as they were made. Its `file` is empty
/// when there is none.
PreviousLog PreviousLogOf(const std::string& folder);

/// The hash of line `number` (1 is the first) of the log at `path`; none
/// when it has no such line or cannot be read.
std::optional<std::string> HashOfLine(const std::string& path, int64_t number);

/// One log as the check of the sequence sees it.
struct SequenceEntry {
  std::string file;  // its name in the folder
  std::string startIso;
  std::string firstHash, lastHash;
  std::optional<int64_t> lastNumber;
  /// What its start line says of the log before; none in a log of an
  /// earlier version, which names none.
  std::optional<PreviousLog> previous;
};

struct SequenceFinding {
  enum class Kind {
    Missing,   // the log that `file` names before it is not in the folder
    Replaced,  // `other` stands where the log that `file` names stood
    Changed,   // `other`, the log that `file` names, changed after `file` began
    PutIn,     // `file` began between `other` and the log `other` names, and no log names it
    Copy,      // `file` is another copy of `other` (the same first line)
  };
  Kind kind = Kind::Missing;
  std::string file, other;
  std::string text;  // in words, one line
};

struct SequenceVerdict {
  int64_t logs = 0;
  /// Logs that name the log before them, and found it as recorded.
  int64_t linked = 0;
  /// Logs of an earlier version, which name no log before them.
  int64_t unchained = 0;
  std::vector<SequenceFinding> findings;
  /// Logs that ran at the same time (named the same log before them): no fault.
  std::vector<std::string> notes;
  std::string newestFile, newestHash;
  bool Intact() const { return findings.empty(); }
};

/// Reads the line `number` of the log `file` (a name in the folder) for a
/// log that was still being written when the next began.
using LineHashLookup = std::function<std::optional<std::string>(const std::string& file, int64_t number)>;

/// Checks the sequence of `entries` (in any order; ordered here by name).
SequenceVerdict CheckSequence(std::vector<SequenceEntry> entries, const LineHashLookup& lineHash);

/// One line in words: "12 logs, each naming the one before it" or the
/// number of findings.
std::string SequenceSummary(const SequenceVerdict& verdict);
/// The findings and notes, one indented line each, then the hash of the
/// newest log's last line to keep elsewhere. Terminal-safe.
std::string SequenceDetails(const SequenceVerdict& verdict);
/// "missing", "replaced", "changed", "put in", "copy".
std::string_view FindingKindName(SequenceFinding::Kind kind);

}  // namespace servicelog
