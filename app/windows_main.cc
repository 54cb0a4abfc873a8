// carousel-service for Windows: the service technician's console for the
// plate carousel, in a console window.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "carousel_version.h"

#include "console/windows_clock.h"
#include "console/windows_console.h"
#include "console/windows_window.h"
#include "serial/windows_port.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "Usage: carousel-service [--help | --version]\n"
    "Drives the plate carousel's controller over a serial line (COM1 = \\\\.\\COM1,\n"
    "COM2 = \\\\.\\COM2; CAROUSEL_COM<n> names another device). The session asks\n"
    "for the port and the operator.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n";

/// Answers --help and --version (0) or refuses any other argument (2); none
/// when there are no arguments and the session may run.
std::optional<int> AnswerArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  // The same bytes as on Linux: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = AnswerArguments(argc, argv)) return *answered;
  if (const int columns = console::ConsoleColumns(GetStdHandle(STD_OUTPUT_HANDLE));
      columns > 0 && columns < console::kMinimumColumns) {
    std::fprintf(stderr, "carousel-service: needs %d columns, the terminal has %d\n", console::kMinimumColumns, columns);
    return 1;
  }
  int status = 0;
  std::string lineLost;
  {
    // The console is restored when this scope ends, before the process does.
    console::WindowsConsole screen;
    console::WindowsClock clock;
    serial::WindowsDevice device;
    status = session::RunSession(screen, clock, device);
    lineLost = device.LossNotice();
  }
  if (!lineLost.empty()) std::fprintf(stderr, "%s\n", lineLost.c_str());
  return status;
}
