/*
 * Carries the Windows side of the platform: the usage text, the console width, whether an operator
 * sits at a console, and the end signals. OpenConsole gives an OwnedConsole that writes itself
 * into console_ when built and clears it when destroyed. EndSignalled, EndSignalHandles and
 * StoppedBy therefore ask the console only while one is open, and answer false or empty otherwise.
 * Lines always come from RoutedLines, and the log passed in is not used.
 */
#include "app/platform_windows.h"

#include <windows.h>

#include "console/console_windows.h"
#include "console/window_windows.h"
#include "runtime/system_error_windows.h"

namespace app {

namespace {

/// The Windows console, which tells the platform when it is given back.
class OwnedConsole : public console::WindowsConsole {
 public:
  explicit OwnedConsole(console::WindowsConsole*& owner) : owner_(owner) { owner_ = this; }
  ~OwnedConsole() override { owner_ = nullptr; }

 private:
  // A reference to the platform's pointer, so the platform must outlive every console it opens.
  console::WindowsConsole*& owner_;
};

}  // namespace

UsageTexts WindowsPlatform::Usage() const {
  return {
      "Drives the plate carousel's controller over a serial line (COM1 = \\\\.\\COM1,\n"
      "COM2 = \\\\.\\COM2; CAROUSEL_COM<n> names another device, or a network serial\n"
      "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
      "port and the operator. Each session is logged in CAROUSEL_LOG_DIR\n"
      "(default %LOCALAPPDATA%\\carousel-service).\n",
      "  -h, --help, /?      this text\n",
      "Ports files, one \"COM1 = DEVICE\" a line: %APPDATA%\\carousel-service\\ports,\n"
      "then %ProgramData%\\carousel-service\\ports; CAROUSEL_COM<n> comes before both.\n",
  };
}

int WindowsPlatform::ConsoleColumns() { return console::ConsoleColumns(GetStdHandle(STD_OUTPUT_HANDLE)); }

std::unique_ptr<console::Console> WindowsPlatform::OpenConsole() { return std::make_unique<OwnedConsole>(console_); }

std::unique_ptr<RunLines> WindowsPlatform::OpenLines(servicelog::ServiceLog*) { return std::make_unique<RoutedLines>(); }

// GetConsoleMode fails on a handle that is no console, so standard input from a pipe or file
// counts as no operator.
bool WindowsPlatform::OperatorPresent() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool WindowsPlatform::EndSignalled() { return console_ != nullptr && console_->EndSignalled(); }

std::vector<std::intptr_t> WindowsPlatform::EndSignalHandles() {
  // Without a console input only the control handler's event is among them.
  return console_ != nullptr ? console_->StopHandles() : std::vector<std::intptr_t>{};
}

// Empty when no end signal was heard, which is also the case once the console is gone.
std::string WindowsPlatform::StoppedBy() {
  return EndSignalled() ? "Ctrl+C, Ctrl+Break or the closing of the window" : std::string();
}

std::string WindowsPlatform::FaultText(int code) { return runtime::SystemErrorText(static_cast<unsigned long>(code)); }

}  // namespace app
