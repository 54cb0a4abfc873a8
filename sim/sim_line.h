// The controller's end of the line: a new pseudo-terminal, or a real serial
// port set to the controller's 9600 baud, 8 data bits, even parity, 1 stop bit.
#pragma once

#include <termios.h>

#include <string>

namespace sim {

struct SimLine {
  int fd = -1;           // pty master, or the serial device
  int ownSlaveFd = -1;   // pty: our own hold on the slave, so the master never hangs up
  int watchFd = -1;      // pty: open/close notices of the slave, to see programs come and go
  bool isPty = false;
  std::string devicePath;  // what the program opens
  termios original{};      // serial device: the settings to restore
};

/// A new pseudo-terminal; on failure fd is -1 and error says why.
SimLine OpenPseudoTerminal(std::string& error);

/// The serial device set raw to 9600 8E1 without flow control.
SimLine OpenSerialDevice(const std::string& path, std::string& error);

/// Closes every descriptor; a serial device gets its old settings back.
void CloseLine(SimLine& line);

}  // namespace sim
