// The controller's end of the line on Linux: a new pseudo-terminal, or a real
// serial port set to the controller's 9600 baud, 8 data bits, even parity,
// 1 stop bit.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "sim/served_line.h"
#include "sim/stop_signal.h"

namespace sim {

class TtyLine : public ServedLine {
 public:
  /// A new pseudo-terminal; null with the reason in error when none can be had.
  static std::unique_ptr<TtyLine> OpenPseudoTerminal(const StopSignal& stop, std::string& error);
  /// The serial device, set raw to 9600 8E1 without flow control and held
  /// exclusively; null with the reason in error.
  static std::unique_ptr<TtyLine> OpenSerialDevice(const std::string& path, const StopSignal& stop,
                                                   std::string& error);
  /// Closes every descriptor; a serial device gets its old settings back.
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  std::string Address() const override { return devicePath_; }
  Woken Wait(std::optional<SteadyClock::time_point> until) override;
  std::size_t Read(char* into, std::size_t most) override;
  void Write(std::string_view bytes) override;
  Attachments Look() override;
  std::size_t DropLeftovers(bool emptyLine) override;
  std::optional<LineCheck> HostSettings() override;

 private:
  explicit TtyLine(const StopSignal& stop);

  int stopFd_;
  int fd_ = -1;           // pty master, or the serial device
  int ownSlaveFd_ = -1;   // pty: our own hold on the slave, so the master never hangs up
  int watchFd_ = -1;      // pty: open/close notices of the slave, to see programs come and go
  bool isPty_ = false;
  int openers_ = 0;       // pty: programs that hold the slave open
  std::string devicePath_;  // what the program opens
  termios original_{};      // serial device: the settings to restore
  // After a hang-up the line is looked at again only after a pause, so a
  // line with nobody on its other end does not keep the wait spinning.
  SteadyClock::time_point quietUntil_{};
};

}  // namespace sim
