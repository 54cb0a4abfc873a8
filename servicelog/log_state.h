// What a log is, as --verify says it and as every report says it first:
// intact and ended, incomplete (cut short, or still being written), altered,
// or without a chain to check; and the exit status that goes with it.
//
// A log is ended when its end line is covered: by the seal after it (the
// log's second format), or, in a log of the first format, by being its last
// line. A log whose only change is CR LF line endings is intact, and says
// that its line endings were converted.
#pragma once

#include <string>

#include "servicelog/session_record.h"

namespace servicelog {

/// The exit statuses of --verify and --log, as cmp and diff use theirs.
namespace log_status {
inline constexpr int kIntact = 0;      // intact, and its end is covered
inline constexpr int kAltered = 1;     // a line was changed, removed, put in or moved
inline constexpr int kUnreadable = 2;  // no log, no service log, or it cannot be read
inline constexpr int kIncomplete = 3;  // intact as far as it goes, but without its covered end
inline constexpr int kNotChained = 4;  // a log without a chain: nothing to check
}  // namespace log_status

struct LogState {
  enum class Kind { Intact, Incomplete, Altered, NotChained, Empty };
  Kind kind = Kind::Empty;
  /// "intact", "being written", "cut short", "altered", "not chained", "empty".
  std::string name;
  /// One line in words: "intact: 183 lines chained ...", "ALTERED after it
  /// was written: line 90 was changed".
  std::string text;
  /// The exit status of --verify and --log (log_status).
  int status = log_status::kUnreadable;
  /// The session's (or check's) end is in the log and covered.
  bool ended = false;
  /// Lines ended in CR LF: the file was copied through a system that converts them.
  bool lineEndingsConverted = false;
};

/// What the record's log is.
LogState StateOf(const SessionRecord& record);

}  // namespace servicelog
