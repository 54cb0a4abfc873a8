// Reading a log file: a stream of lines in bounded memory, whatever the file
// holds. A log is untrusted input: its size, its line lengths and its bytes
// are whatever someone made them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "servicelog/log_platform.h"

namespace servicelog {

/// The longest line kept for reading: ten times the longest the log writes.
/// A longer line is still hashed whole, but read as an unreadable line.
inline constexpr std::size_t kLineLimit = 64 * 1024;

struct LogLine {
  std::string_view text;  // without its newline; only the first kLineLimit bytes of a longer line
  bool whole = true;      // ended by a newline (the last line of a cut file is not)
  bool tooLong = false;
  /// Ended by CR LF: the file was copied through a system that converts line
  /// endings. The CR is neither in the text nor in the digest, since the log
  /// never writes one (a CR in a text is escaped).
  bool crlf = false;
  Sha256::Digest digest{};  // of all its bytes but a CR before the newline, when the splitter hashes
};

/// Splits bytes into lines as they come.
class LineSplitter {
 public:
  using Each = std::function<void(const LogLine&)>;
  LineSplitter(Each each, bool hash) : each_(std::move(each)), hash_(hash) {}
  void Add(std::string_view bytes);
  /// The end of the bytes: a last line without its newline is given as not whole.
  void Finish();
  /// True while a line longer than kLineLimit is coming in.
  bool InLongLine() const { return tooLong_; }

 private:
  void Emit(std::string_view text, bool whole);
  /// Hashes a piece of the line; a CR at its end is held back until it is
  /// known whether the newline follows it.
  void Hash(std::string_view piece);

  Each each_;
  bool hash_;
  std::string line_;
  bool tooLong_ = false;
  bool pending_ = false;  // bytes of a line have come since the last newline
  bool heldCr_ = false;   // the last byte hashed for was a CR, not yet hashed
  Sha256 sha_;
};

/// Reads the log at `path` into `splitter` through LogInput (regular files
/// only; with `ownedOnly` also only the user's own, no link). Empty on
/// success, else why it could not be read. Stops early, without finishing
/// the splitter, once `more` (asked after each chunk) wants nothing more.
/// `beingWritten`, when given, says whether a writer held the file when it
/// was opened.
std::string ReadLogFile(const std::string& path, bool ownedOnly, LineSplitter& splitter,
                        const std::function<bool()>& more = {}, bool* beingWritten = nullptr);

}  // namespace servicelog
