// The controller's end of the line, as the serving loop sees it: a
// pseudo-terminal or a serial port on Linux (tty_line_posix.h), a TCP port
// on Windows (tcp_line_windows.h).
//
// Principles: a line knows nothing of requests or replies. It waits, until a
// deadline, for the simulator's stop, for bytes from the program and for
// programs coming and going; it reads what is there and writes what it is
// given. What a program that went left behind, it drops when asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using SteadyClock = std::chrono::steady_clock;

/// Why a wait of the line ended.
enum class Woken {
  Stop,    // the simulator's stop was raised
  Input,   // bytes from the program wait to be read
  Change,  // a program came or went: Look() says which
  Time,    // the deadline passed
};

/// What a look at the line saw of programs coming and going.
struct Attachments {
  bool attached = false;  // a program came to a line that nobody was on
  bool detached = false;  // the last program on the line went
  bool occupied = false;  // someone is on the line now (one that came after the one that went)
  std::vector<std::string> notes;  // for the log, e.g. a client turned away
};

/// Whether the program's side of the line is set as the controller's is:
/// 9600 baud, one stop bit, no flow control. On a real line any other
/// setting garbles every byte, so the controller does not answer.
struct LineCheck {
  bool matches = false;
  std::string description;  // e.g. "9600 baud, 1 stop bit, no flow control"
};

class ServedLine {
 public:
  virtual ~ServedLine() = default;

  /// What a program opens to reach the controller: a device path, or
  /// "tcp://127.0.0.1:PORT".
  virtual std::string Address() const = 0;
  /// Waits until the stop, input, a program coming or going, or `until`
  /// (none: no deadline). The stop is seen first, and stays raised.
  virtual Woken Wait(std::optional<SteadyClock::time_point> until) = 0;
  /// Reads at most `most` bytes of what is there, without waiting; 0 when nothing is.
  virtual std::size_t Read(char* into, std::size_t most) = 0;
  /// Writes the bytes; a program that takes none loses them.
  virtual void Write(std::string_view bytes) = 0;
  /// Looks, without waiting, at the programs that came and went since the last look.
  virtual Attachments Look() = 0;
  /// Drops what a program that went left in the line: the replies it never
  /// read and, when nobody is on the line any more, the bytes it sent that
  /// were not read yet. Returns the count of the latter.
  virtual std::size_t DropLeftovers(bool emptyLine) = 0;
  /// How the program's side is set, where the line can tell (a
  /// pseudo-terminal); none where every program's bytes arrive as sent.
  virtual std::optional<LineCheck> HostSettings() = 0;
};

}  // namespace sim
