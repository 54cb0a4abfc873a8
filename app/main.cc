// carousel-service: the service technician's console for the plate carousel.
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "carousel_version.h"

#include "console/standard_streams.h"
#include "console/system_clock.h"
#include "console/terminal_console.h"
#include "console/terminal_restore.h"
#include "serial/routing_device.h"
#include "serial/termios_device.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "Usage: carousel-service [--help | --version]\n"
    "Drives the plate carousel's controller over a serial line (COM1 = /dev/ttyS0,\n"
    "COM2 = /dev/ttyS1; CAROUSEL_COM<n> names another device, or a network serial\n"
    "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
    "port and the operator; see carousel-service(1).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n";

/// Answers --help and --version (0) or refuses any other argument (2); none
/// when there are no arguments and the session may run.
std::optional<int> AnswerArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("carousel-service %s\n", kCarouselVersion);
    return 0;
  }
  std::fprintf(stderr, "carousel-service: unknown option \"%s\" (see --help)\n", argv[1]);
  return 2;
}

// Shells take 128 + n as "ended by signal n".
constexpr int kSignalStatusBase = 128;

}  // namespace

int main(int argc, char** argv) {
  // First of all: a descriptor opened later must not become standard input.
  console::OpenNullOnClosedStandardFds();
  if (const std::optional<int> answered = AnswerArguments(argc, argv)) return *answered;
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
  std::string lineLost;
  {
    // The terminal is restored when this scope ends, before the process does.
    console::TerminalConsole terminal;
    console::terminal_restore::AlsoRestore(serial::RestoreHeldLines);
    console::SystemClock clock;
    serial::RoutingDevice device;
    status = session::RunSession(terminal, clock, device);
    endSignal = terminal.EndSignal();
    lineLost = device.LossNotice();
  }
  if (!lineLost.empty()) std::fprintf(stderr, "%s\n", lineLost.c_str());
  return endSignal != 0 ? kSignalStatusBase + endSignal : status;
}
