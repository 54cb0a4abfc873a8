// carousel-service: the service technician's console for the plate carousel.
#include <cstdio>
#include <cstring>

#include "console/system_clock.h"
#include "console/terminal_console.h"
#include "serial/routing_device.h"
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
  {
    // The terminal is restored when this scope ends, before the process does.
    console::TerminalConsole terminal;
    console::SystemClock clock;
    serial::RoutingDevice device;
    status = session::RunSession(terminal, clock, device);
  }
  return status;
}
