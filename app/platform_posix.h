// carousel-service's platform on Linux and other POSIX systems: the terminal
// through terminfo and termios, the lines behind their UUCP locks, the end
// signals as terminal_restore_posix.h hears them.
#pragma once

#include "app/platform.h"
#include "console/system_clock.h"

namespace app {

class PosixPlatform : public Platform {
 public:
  UsageTexts Usage() const override;

  void PrepareSession() override;
  int ConsoleColumns() override;
  std::optional<std::string> CursorlessTerminal() override;

  std::unique_ptr<console::Console> OpenConsole() override;
  console::Clock& Clock() override { return clock_; }
  std::unique_ptr<RunLines> OpenLines(servicelog::ServiceLog* log) override;
  bool OperatorPresent() override;

  bool EndSignalled() override;
  std::vector<std::intptr_t> EndSignalHandles() override;
  void DrainEndSignalHandles() override;
  std::string StoppedBy() override;
  int ExitStatus(int status) override;

  std::string FaultText(int code) override;

 private:
  console::SystemClock clock_;
};

}  // namespace app
