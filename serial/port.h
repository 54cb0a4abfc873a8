// An open serial line and the device layer that opens one.
//
// Principles: a Port moves raw bytes; it never translates, echoes or retries.
// Failures are values: an errno from an open, an empty read from a dead line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "serial/operator_stop.h"

namespace serial {

/// How a wait that does not read a line (the menu's wait for a key) still
/// sees it go.
struct LossWatch {
  /// Signalled on a hang-up, an error or a closed connection: descriptors on
  /// POSIX, HANDLEs on Windows.
  std::vector<std::intptr_t> handles;
  /// How often to look at the line besides; none when the handles tell.
  std::optional<std::chrono::milliseconds> lookEvery;
};

/// Line settings as the link asks for them.
struct LineSettings {
  uint32_t baud = 9600;
  char parity = 'E';     // E/e even, O/o odd, anything else none
  uint8_t dataBits = 8;
  uint16_t stopBits = 1;  // 2 gives two, anything else one
};

class Port {
 public:
  virtual ~Port() = default;
  /// Discards pending input and output. Before that, a reply still owed to
  /// an earlier request is let in and dropped (for a bounded time), so it can
  /// never be taken for the answer to the next request.
  virtual void Purge() = 0;
  /// Between two attempts of one request: discards pending input and output
  /// at once, but hands back a complete reply (ending in CR LF) that came
  /// after the last read, the late answer to that same request. A reply
  /// whose rest may still come is drained as by Purge.
  virtual std::string DropStray() = 0;
  /// Between two attempts of a write: first waits, as Purge would, for a
  /// reply still owed to the attempt just made, then hands back what came
  /// since the last read, whole reply or not (at most a bounded number of
  /// bytes; the rest is dropped). A write that was answered, however
  /// damaged the answer, must not go out again.
  virtual std::string AwaitLateReply() { return DropStray(); }
  /// Writes all bytes; false when the line refused them.
  virtual bool Write(std::string_view bytes) = 0;
  /// Reads up to maxBytes: waits for the first byte up to timeout from the
  /// start of the read plus a short grace; once bytes come, reads on while
  /// they keep coming. Ends early once the bytes end in CR LF. Possibly empty.
  virtual std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) = 0;

  /// Bytes that Purge and DropStray threw away since the port was opened
  /// (a complete reply DropStray handed back is not among them).
  virtual std::size_t DroppedBytes() const { return dropped_; }
  /// When the line was found lost for good (the device went away, the
  /// connection closed or was reset); none while all is well.
  virtual std::optional<std::chrono::system_clock::time_point> LostAt() const { return std::nullopt; }
  /// How to watch the line for its loss while nothing reads it; nothing to
  /// watch once it is lost.
  virtual LossWatch WatchForLoss() { return {}; }
  /// Looks whether the line has gone, without waiting and without taking a
  /// byte that came; true (and noted with its time) once it has.
  virtual bool LookForLoss() { return LostAt().has_value(); }

 protected:
  void CountDropped(std::size_t bytes) { dropped_ += bytes; }

 private:
  std::size_t dropped_ = 0;
};

/// What opening a device gave: a port (status 0, or the non-zero result of
/// settings that could not be applied), or no port and the errno of the open.
struct OpenOutcome {
  std::unique_ptr<Port> port;
  int status = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  /// Opens the line at `path`. The open's own waits (a connection, a
  /// negotiation) and those of the port it gives end early for `stop`.
  OpenOutcome Open(const std::string& path, const LineSettings& settings, OperatorStop& stop = NoOperatorStop()) {
    return OpenLine(path, settings, stop);
  }

 protected:
  virtual OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) = 0;
};

}  // namespace serial
