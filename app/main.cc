// carousel-service: the service technician's console for the plate carousel.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/system_clock.h"
#include "console/terminal_console.h"
#include "console/terminal_restore.h"
#include "serial/termios_device.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "usage: carousel-service\n"
    "Drives the plate carousel's controller over a serial line (COM1 = /dev/ttyS0,\n"
    "COM2 = /dev/ttyS1; CAROUSEL_COM<n> names another device). Takes no arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    std::fputs(kUsage, asked ? stdout : stderr);
    return asked ? 0 : 2;
  }
  int status = 0;
  std::string lineLost;
  {
    // The terminal is restored when this scope ends, before the process does.
    console::TerminalConsole terminal;
    console::terminal_restore::AlsoRestore(serial::RestoreHeldLines);
    console::SystemClock clock;
    serial::TermiosDevice device;
    status = session::RunSession(terminal, clock, device);
    lineLost = device.LossNotice();
  }
  if (!lineLost.empty()) std::fprintf(stderr, "%s\n", lineLost.c_str());
  return status;
}
