#include "app/system_platform.h"

#include <windows.h>

#include "console/console_windows.h"
#include "console/window_windows.h"

namespace app {

namespace {

/// The console opened last, while it is open: it hears the end signals.
console::WindowsConsole* g_console = nullptr;

/// The Windows console, known to the platform while it is open.
class OwnedConsole : public console::WindowsConsole {
 public:
  OwnedConsole() { g_console = this; }
  ~OwnedConsole() override { g_console = nullptr; }
};

}  // namespace

bool SystemPlatform::SlashHelp() const { return true; }

UsageTexts SystemPlatform::Usage() const {
  return {
      "Drives the plate carousel's controller over a serial line (COM1 = \\\\.\\COM1,\n"
      "COM2 = \\\\.\\COM2; CAROUSEL_COM<n> names another device, or a network serial\n"
      "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
      "port and the operator. Each session is logged in CAROUSEL_LOG_DIR\n"
      "(default %LOCALAPPDATA%\\carousel-service).\n",
      "  -h, --help, /?      this text\n",
      "Ports files, one \"COM1 = DEVICE\" a line: %APPDATA%\\carousel-service\\ports,\n"
      "then %ProgramData%\\carousel-service\\ports; CAROUSEL_COM<n> comes before both.\n",
      "%APPDATA%\\carousel-service",
  };
}

bool SystemPlatform::OutputIsTerminal() { return console::IsConsoleOutput(GetStdHandle(STD_OUTPUT_HANDLE)); }

// The console window's keys give code page 437, which the UTF-8 mode takes.
console::GlyphMode SystemPlatform::TypedGlyphs() { return console::GlyphMode::Utf8; }

void SystemPlatform::PrepareSession() {}

int SystemPlatform::ConsoleColumns() { return console::ConsoleColumns(GetStdHandle(STD_OUTPUT_HANDLE)); }

std::unique_ptr<console::Console> SystemPlatform::OpenConsole() { return std::make_unique<OwnedConsole>(); }

std::unique_ptr<RunLines> SystemPlatform::OpenLines(servicelog::ServiceLog*) { return std::make_unique<RoutedLines>(); }

std::optional<std::string> SystemPlatform::CursorlessTerminal() { return std::nullopt; }

bool SystemPlatform::OperatorPresent() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool SystemPlatform::EndSignalled() { return g_console != nullptr && g_console->EndSignalled(); }

std::vector<std::intptr_t> SystemPlatform::EndSignalHandles() {
  // Without a console input only the control handler's event is among them.
  return g_console != nullptr ? g_console->StopHandles() : std::vector<std::intptr_t>{};
}

void SystemPlatform::DrainEndSignalHandles() {}

std::string SystemPlatform::StoppedBy() {
  return EndSignalled() ? "Ctrl+C, Ctrl+Break or the closing of the window" : std::string();
}

std::string SystemPlatform::EndSignalName() { return g_console != nullptr ? g_console->EndEventName() : std::string(); }

int SystemPlatform::ExitStatus(int status) { return status; }

}  // namespace app
