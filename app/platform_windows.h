// carousel-service's platform on Windows: the console window, COM ports and
// Winsock through the routing device, Ctrl+C, Ctrl+Break and the closing of
// the window as the end signals.
#pragma once

#include "app/platform.h"
#include "console/system_clock.h"

namespace console {
class WindowsConsole;
}  // namespace console

namespace app {

class WindowsPlatform : public Platform {
 public:
  UsageTexts Usage() const override;
  bool SlashHelp() const override { return true; }

  int ConsoleColumns() override;

  std::unique_ptr<console::Console> OpenConsole() override;
  console::Clock& Clock() override { return clock_; }
  std::unique_ptr<RunLines> OpenLines(servicelog::ServiceLog* log) override;
  bool OperatorPresent() override;

  bool EndSignalled() override;
  std::vector<std::intptr_t> EndSignalHandles() override;
  std::string StoppedBy() override;
  int ExitStatus(int status) override { return status; }

  std::string FaultText(int code) override;

 private:
  console::SystemClock clock_;
  /// The console opened last; it hears the end signals while it exists.
  console::WindowsConsole* console_ = nullptr;
};

}  // namespace app
