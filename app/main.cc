// carousel-service: the service technician's console for the plate carousel.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "carousel_version.h"

#include "console/standard_streams.h"
#include "console/system_clock.h"
#include "console/terminal_console.h"
#include "console/terminal_restore.h"
#include "serial/routing_device.h"
#include "serial/termios_device.h"
#include "servicelog/log_platform.h"
#include "servicelog/report.h"
#include "servicelog/service_log.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "Usage: carousel-service [--help | --version | --log [FILE]]\n"
    "Drives the plate carousel's controller over a serial line (COM1 = /dev/ttyS0,\n"
    "COM2 = /dev/ttyS1; CAROUSEL_COM<n> names another device, or a network serial\n"
    "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
    "port and the operator; see carousel-service(1). Each session is logged in\n"
    "CAROUSEL_LOG_DIR (default ~/.local/state/carousel-service).\n"
    "\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "  --log [FILE]  the service report of a session log (default: the newest)\n";

/// Prints the service report of `file`, or of the newest log when empty.
int PrintReport(std::string file) {
  if (file.empty()) {
    const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
    if (folder.off || folder.path.empty()) {
      std::fprintf(stderr, "carousel-service: no log folder (CAROUSEL_LOG_DIR is off or no HOME)\n");
      return 1;
    }
    std::vector<std::string> names = servicelog::ListLogFiles(folder.path);
    if (names.empty()) {
      std::fprintf(stderr, "carousel-service: no session log in %s\n", folder.path.c_str());
      return 1;
    }
    // Names begin with the start time, so the greatest is the newest.
    file = folder.path + "/" + *std::max_element(names.begin(), names.end());
  }
  int error = 0;
  const std::string text = servicelog::ReadWholeFile(file, error);
  if (error != 0) {
    std::fprintf(stderr, "carousel-service: cannot read %s: %s\n", file.c_str(),
                 servicelog::ErrorText(error).c_str());
    return 1;
  }
  std::printf("%s%s", file.c_str(), "\n");
  std::fputs(servicelog::ServiceReport(text).c_str(), stdout);
  return 0;
}

/// Answers --help, --version and --log (0, or 1 when a log cannot be read)
/// or refuses any other argument (2); none when there are no arguments and
/// the session may run.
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
  if (first == "--log" && argc <= 3) return PrintReport(argc == 3 ? argv[2] : "");
  // Behind --log the refused argument is the extra one.
  std::fprintf(stderr, "carousel-service: unknown option \"%s\" (see --help)\n", argv[first == "--log" ? 3 : 1]);
  return 2;
}

// Shells take 128 + n as "ended by signal n".
constexpr int kSignalStatusBase = 128;

/// The session's log, unless CAROUSEL_LOG_DIR is "off".
std::optional<servicelog::ServiceLog> OpenServiceLog() {
  const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
  if (folder.off) return std::nullopt;
  servicelog::LogSettings settings;
  settings.folder = folder.path;
  settings.version = kCarouselVersion;
  settings.start = servicelog::ToLocalTime(std::time(nullptr));
  settings.user = servicelog::UserName();
  settings.host = servicelog::HostName();
  return std::optional<servicelog::ServiceLog>(std::in_place, std::move(settings));
}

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
  std::optional<servicelog::ServiceLog> log = OpenServiceLog();
  session::SessionObserver& events = log ? static_cast<session::SessionObserver&>(*log) : session::SessionObserver::None();
  int status = 0;
  int endSignal = 0;
  bool inputEnded = false;
  std::string lineLost;
  {
    // The terminal is restored when this scope ends, before the process does.
    console::TerminalConsole terminal;
    console::terminal_restore::AlsoRestore(serial::RestoreHeldLines);
    console::SystemClock clock;
    serial::RoutingDevice device;
    status = session::RunSession(terminal, clock, device, events, log ? &*log : nullptr);
    endSignal = terminal.EndSignal();
    inputEnded = terminal.EndRequested();
    lineLost = device.LossNotice();
  }
  if (!lineLost.empty()) std::fprintf(stderr, "%s\n", lineLost.c_str());
  const int exitStatus = endSignal != 0 ? kSignalStatusBase + endSignal : status;
  if (log) {
    log->End(endSignal != 0, inputEnded, exitStatus);
    // Said once, after the terminal is back: the session itself never waits for the log.
    if (!log->Problem().empty()) std::fprintf(stderr, "carousel-service: %s\n", log->Problem().c_str());
  }
  return exitStatus;
}
