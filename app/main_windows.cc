// carousel-service for Windows: the service technician's console for the
// plate carousel, in a console window.
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/ports_setup.h"
#include "console/system_clock.h"
#include "console/console_windows.h"
#include "console/window_windows.h"
#include "runtime/utf16_windows.h"
#include "serial/ports_file.h"
#include "serial/routing_device.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "Usage: carousel-service [--port N] [--operator NAME] [--ticket TEXT] [--site TEXT]\n"
    "       carousel-service --log [FILE] | --history [SERIAL] [--all] [--format FORMAT]\n"
    "       carousel-service --verify [FILE] [--key KEYFILE] | --public-key\n"
    "       carousel-service --list-ports | --help | --version\n"
    "       carousel-service --check N [--format json] [--ticket TEXT] [--site TEXT]\n"
    "Drives the plate carousel's controller over a serial line (COM1 = \\\\.\\COM1,\n"
    "COM2 = \\\\.\\COM2; CAROUSEL_COM<n> names another device, or a network serial\n"
    "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
    "port and the operator. Each session is logged in CAROUSEL_LOG_DIR\n"
    "(default %LOCALAPPDATA%\\carousel-service).\n"
    "\n"
    "  -h, --help, /?      this text\n"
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
    "                      elsewhere (its signing key is in %APPDATA%\\carousel-service)\n"
    "  --ticket TEXT       the service ticket, recorded in the session's log\n"
    "  --site TEXT         the site, recorded in the session's log\n"
    "  --port N            answers the port prompt with COM port N (1 to 9)\n"
    "  --operator NAME     answers the operator prompt with NAME\n"
    "  --list-ports        the ports COM1 to COM9 with their devices, and the serial\n"
    "                      lines present that no port maps; sends nothing\n"
    "  --check N           checks the controller on COM port N: reads only, moves nothing\n"
    "Ports files, one \"COM1 = DEVICE\" a line: %APPDATA%\\carousel-service\\ports,\n"
    "then %ProgramData%\\carousel-service\\ports; CAROUSEL_COM<n> comes before both.\n"
    "Defaults for --operator, --site and --port, one \"operator = NAME\" a line:\n"
    "%APPDATA%\\carousel-service\\settings.\n";

}  // namespace

// wmain: the arguments as typed, whatever the code page (a log's path may
// hold any name); the program passes them on as UTF-8.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(runtime::Utf8FromUtf16(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  app::SessionLabels labels;
  if (const std::optional<int> answered = app::AnswerArguments(argc, argv.data(), kUsage, labels, true)) return *answered;
  if (const std::optional<int> refused =
          app::RefuseOutputThatIsNoTerminal(console::IsConsoleOutput(GetStdHandle(STD_OUTPUT_HANDLE)))) {
    return *refused;
  }
  if (const std::optional<int> refused = app::RefuseNarrowWindow(console::ConsoleColumns(GetStdHandle(STD_OUTPUT_HANDLE)))) {
    return *refused;
  }
  if (const std::optional<int> refused = app::UsePortsFilesOrRefuse()) return *refused;
  std::optional<servicelog::ServiceLog> log = app::OpenServiceLog(labels);
  session::SessionObserver& events = log ? static_cast<session::SessionObserver&>(*log) : session::SessionObserver::None();
  int status = 0;
  std::string lineLost;
  {
    // The console is restored when this scope ends, before the process does.
    console::WindowsConsole screen;
    console::SystemClock clock;
    serial::RoutingDevice device;
    // The Windows console's keys give code page 437, as a UTF-8 terminal's do.
    status = session::RunSession(screen, clock, device, events, log ? &*log : nullptr,
                                 app::PromptAnswersOf(labels, console::GlyphMode::Utf8));
    lineLost = device.LossNotice();
    // Before the console is restored: closing the window ends the process
    // as soon as that is done.
    app::EndServiceLog(log, screen.EndEventName(), screen.EndRequested(), status);
  }
  if (!lineLost.empty()) app::PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  app::SayServiceLogProblem(log);
  return status;
}
