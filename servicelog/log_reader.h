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
  Sha256::Digest digest{};  // of all its bytes, when the splitter hashes
};

/// Splits bytes into lines as they come.
class LineSplitter {
 public:
  using Each = std::function<void(const LogLine&)>;
  LineSplitter(Each each, bool hash) : each_(std::move(each)), hash_(hash) {}
  void Add(std::string_view bytes);
  /// The end of the bytes: a last line without its newline is given as not whole.
  void Finish();

 private:
  void Emit(std::string_view text, bool whole);

  Each each_;
  bool hash_;
  std::string line_;
  bool tooLong_ = false;
  bool pending_ = false;  // bytes of a line have come since the last newline
  Sha256 sha_;
};

/// Reads the log at `path` into `splitter` through LogInput (regular files
/// only; with `ownedOnly` also only the user's own, no link). Empty on
/// success, else why it could not be read.
std::string ReadLogFile(const std::string& path, bool ownedOnly, LineSplitter& splitter);

}  // namespace servicelog
