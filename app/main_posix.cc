// carousel-service: the service technician's console for the plate carousel.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "app/command_line.h"
#include "app/line_restore_posix.h"
#include "app/ports_setup.h"
#include "console/standard_streams_posix.h"
#include "console/system_clock.h"
#include "console/terminal_console_posix.h"
#include "console/terminal_restore_posix.h"
#include "serial/locking_device_posix.h"
#include "serial/ports_file.h"
#include "serial/routing_device.h"
#include "serial/termios_device_posix.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "Usage: carousel-service [--port N] [--operator NAME] [--ticket TEXT] [--site TEXT]\n"
    "       carousel-service --log [FILE] | --history [SERIAL] [--all] [--format FORMAT]\n"
    "       carousel-service --verify [FILE] [--key KEYFILE] | --public-key\n"
    "       carousel-service --list-ports | --help | --version\n"
    "       carousel-service --check N [--format json] [--ticket TEXT] [--site TEXT]\n"
    "Drives the plate carousel's controller over a serial line (COM1 = /dev/ttyS0,\n"
    "COM2 = /dev/ttyS1; CAROUSEL_COM<n> names another device, or a network serial\n"
    "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
    "port and the operator; see carousel-service(1). Each session is logged in\n"
    "CAROUSEL_LOG_DIR (default ~/.local/state/carousel-service).\n"
    "\n"
    "  -h, --help          this text\n"
    "  -V, --version       the program's version\n"
    "  --log [FILE]        the service report of a log (default: the newest visit's);\n"
    "                      also --log=FILE, or --log -- FILE for a name beginning with -\n"
    "  --format FORMAT     the format of --log and --history: text (default), json, csv,\n"
    "                      html (one page to print or hand on); of --check: text or json\n"
    "  --history [SERIAL]  the visits of the device with that serial number, oldest\n"
    "                      first, with drifting cycle times marked, and its checks;\n"
    "                      without one, the devices and the checks in the log folder\n"
    "  --all               with --history: the sessions that ended before the menu too\n"
    "  --verify [FILE]     checks that no line of a log (default: the newest visit's)\n"
    "                      was changed, removed or inserted, and its signature; of a\n"
    "                      folder, every log and that none is missing or was replaced:\n"
    "                      status 0 intact, 1 altered, 2 unreadable, 3 cut short or still\n"
    "                      being written, 4 not chained, 5 not signed by the key\n"
    "  --key KEYFILE       with --verify or --log: the public key (PEM) to check the\n"
    "                      signatures with, in place of this installation's own\n"
    "  --public-key        this installation's public key, for checking its logs\n"
    "                      elsewhere (its signing key is in ~/.config/carousel-service)\n"
    "  --ticket TEXT       the service ticket, recorded in the session's log\n"
    "  --site TEXT         the site, recorded in the session's log\n"
    "  --port N            answers the port prompt with COM port N (1 to 9)\n"
    "  --operator NAME     answers the operator prompt with NAME\n"
    "  --list-ports        the ports COM1 to COM9 with their devices, and the serial\n"
    "                      lines present that no port maps; sends nothing\n"
    "  --check N           checks the controller on COM port N: reads only, moves nothing\n"
    "Ports files, one \"COM1 = DEVICE\" a line: ~/.config/carousel-service/ports,\n"
    "then /etc/carousel-service/ports; CAROUSEL_COM<n> comes before both.\n"
    "Defaults for --operator, --site and --port, one \"operator = NAME\" a line:\n"
    "~/.config/carousel-service/settings.\n";

// Shells take 128 + n as "ended by signal n".
constexpr int kSignalStatusBase = 128;

}  // namespace

int main(int argc, char** argv) {
  // First of all: a descriptor opened later must not become standard input.
  console::OpenNullOnClosedStandardFds();
  app::SessionLabels labels;
  if (const std::optional<int> answered = app::AnswerArguments(argc, argv, kUsage, labels)) return *answered;
  if (const std::optional<int> refused = app::RefuseOutputThatIsNoTerminal(isatty(STDOUT_FILENO) != 0)) return *refused;
  std::setlocale(LC_ALL, "");
  // Numbers are formatted by the program itself; keep the C decimal point.
  std::setlocale(LC_NUMERIC, "C");
  if (const std::optional<int> refused = app::RefuseNarrowWindow(console::TerminalColumns(STDIN_FILENO, STDOUT_FILENO))) {
    return *refused;
  }
  const char* term = std::getenv("TERM");
  if (const std::optional<int> refused =
          app::RefuseCursorlessTerminal(console::TerminalPlacesCursor(STDOUT_FILENO), term != nullptr ? term : "")) {
    return *refused;
  }
  if (const std::optional<int> refused = app::UsePortsFilesOrRefuse()) return *refused;
  std::optional<servicelog::ServiceLog> log = app::OpenServiceLog(labels);
  session::SessionObserver& events = log ? static_cast<session::SessionObserver&>(*log) : session::SessionObserver::None();
  int status = 0;
  int endSignal = 0;
  bool inputEnded = false;
  std::string lineLost, lineInUse;
  {
    // The terminal is restored when this scope ends, before the process does.
    console::TerminalConsole terminal;
    console::terminal_restore::AlsoRestore(app::RestoreLinesAndLocks);
    console::SystemClock clock;
    serial::RoutingDevice lines;
    serial::LockingDevice device{lines};
    if (log) device.OnReport([&log](const serial::LockReport& r) { log->Note(r.event, r.detail, r.pid); });
    status = session::RunSession(terminal, clock, device, events, log ? &*log : nullptr,
                                 app::PromptAnswersOf(labels, console::LocaleIsUtf8() ? console::GlyphMode::Utf8
                                                                                      : console::GlyphMode::Ascii));
    endSignal = terminal.EndSignal();
    inputEnded = terminal.EndRequested();
    lineLost = lines.LossNotice();
    lineInUse = device.RefusalNotice();
  }
  if (!lineInUse.empty()) app::PrintText(stderr, "carousel-service: " + serial::VisibleText(lineInUse) + "\n");
  if (!lineLost.empty()) app::PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  const int exitStatus = endSignal != 0 ? kSignalStatusBase + endSignal : status;
  app::EndServiceLog(log, endSignal != 0 ? console::terminal_restore::SignalName(endSignal) : std::string(),
                     inputEnded, exitStatus);
  app::SayServiceLogProblem(log);
  return exitStatus;
}
