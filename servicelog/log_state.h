// What a log is, as --verify says it and as every report says it first:
// intact and ended, incomplete (cut short, or still being written), altered,
// or without a chain to check; and the exit status that goes with it.
//
// A log is ended when its end line is covered: by the seal after it (the
// log's second format), or, in a log of the first format, by being its last
// line. A log whose only change is CR LF line endings is intact, and says
// that its line endings were converted.
//
// The signature, once checked with a key (CheckSignature), counts too: one
// that does not hold makes the log altered, since its lines were chained
// anew; a log signed by another key than the one checked with, or not
// signed at all while there is a key to check it with, cannot be vouched
// for by that key, and has a status of its own.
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
inline constexpr int kNotSignedByKey = 5;  // intact, but not signed by the key checked with
}  // namespace log_status

struct LogState {
  enum class Kind { Intact, Incomplete, Altered, NotChained, Empty, NotSignedByKey };
  Kind kind = Kind::Empty;
  /// "intact", "being written", "cut short", "altered", "not chained",
  /// "empty", and for NotSignedByKey "other key", "unsigned" or "signature
  /// not checked".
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
  /// The signature in words ("holds: signed by this installation's key
  /// 3f2a..."); empty when it was not checked.
  std::string signatureText;
  /// A few words for a list of logs: "intact, signed", "ALTERED: line 4
  /// was changed", "CUT SHORT after line 40".
  std::string brief;
};

/// What the record's log is.
LogState StateOf(const SessionRecord& record);

/// Checks the record's signature with `key`. Only a log whose chain is
/// intact to its seal has a signature to check.
SignatureCheck CheckSignature(const SessionRecord& record, const VerifyingKey& key);

/// The name of a check's state, as JSON gives it: "holds", "does not hold",
/// "other key", "no key", "unsigned", "not checked".
std::string_view SignatureStateName(SignatureCheck::State state);

}  // namespace servicelog
