// Serial lines of the host system, opened through termios.
//
// A line is held exclusively (TIOCEXCL and a non-blocking flock), set raw at
// the link's speed and framing with DTR and RTS dropped, and read with poll
// against a monotonic deadline, so a read never waits longer than asked and
// a vanished device never makes it spin.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "serial/port.h"

namespace serial {

/// An open line; closes its descriptor when destroyed.
class TermiosPort : public Port {
 public:
  /// Takes ownership of an open, non-blocking descriptor.
  explicit TermiosPort(int fd) : fd_(fd) {}
  ~TermiosPort() override;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  void Purge() override;
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;

  int Descriptor() const { return fd_; }

  /// Longest a purge waits for a late reply to die out on a chattering line.
  static constexpr std::chrono::milliseconds kMostLateReplyWait{1000};

 private:
  int fd_;
  // Set when a read gave up before a whole reply (CR LF) came: the rest of
  // it, or all of it, may still be on its way.
  bool replyMayStillCome_ = false;
  std::chrono::milliseconds lastTimeout_{0};
};

class TermiosDevice : public Device {
 public:
  /// Longest a write waits for the driver to take its bytes.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

  /// The errno of the open when the device cannot be had (missing, or held
  /// by another program); else the port, with a non-zero status when its
  /// line settings could not be read or applied.
  OpenOutcome Open(const std::string& path, const LineSettings& settings) override;
};

}  // namespace serial
