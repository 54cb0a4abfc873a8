// Whether the host's end of the line is set the way the controller's is:
// 9600 baud, one stop bit, no flow control. On a real line any other setting
// garbles every byte, so the controller does not answer.
#pragma once

#include <termios.h>

#include <string>

namespace sim {

struct LineCheck {
  bool matches = false;
  std::string description;  // e.g. "9600 baud, 1 stop bit, no flow control"
};

LineCheck CheckLineSettings(const termios& settings);

}  // namespace sim
