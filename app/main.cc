// carousel-service: the service technician's console for the plate carousel.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "console/standard_streams.h"
#include "console/system_clock.h"
#include "console/terminal_console.h"
#include "serial/termios_device.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "usage: carousel-service\n"
    "Drives the plate carousel's controller over a serial line (COM1 = /dev/ttyS0,\n"
    "COM2 = /dev/ttyS1; CAROUSEL_COM<n> names another device). Takes no arguments.\n";

// Shells take 128 + n as "ended by signal n".
constexpr int kSignalStatusBase = 128;

}  // namespace

int main(int argc, char** argv) {
  // First of all: a descriptor opened later must not become standard input.
  console::OpenNullOnClosedStandardFds();
  if (argc > 1) {
    const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    std::fputs(kUsage, asked ? stdout : stderr);
    return asked ? 0 : 2;
  }
  std::setlocale(LC_ALL, "");
  // Numbers are formatted by the program itself; keep the C decimal point.
  std::setlocale(LC_NUMERIC, "C");
  if (const int columns = console::TerminalColumns(STDIN_FILENO, STDOUT_FILENO);
      columns > 0 && columns < console::kMinimumColumns) {
    std::fprintf(stderr, "carousel-service: needs %d columns, the terminal has %d\n", console::kMinimumColumns, columns);
    return 1;
  }
  int status = 0;
  int endSignal = 0;
  {
    // The terminal is restored when this scope ends, before the process does.
    console::TerminalConsole terminal;
    console::SystemClock clock;
    serial::TermiosDevice device;
    status = session::RunSession(terminal, clock, device);
    endSignal = terminal.EndSignal();
  }
  return endSignal != 0 ? kSignalStatusBase + endSignal : status;
}
