// carousel-service's platform on the system it was built for: on POSIX
// systems the terminal through terminfo and termios, the lines behind their
// UUCP locks, the signals as terminal_restore_posix.h hears them
// (system_platform_posix.cc); on Windows the console window, COM ports and
// Winsock, and Ctrl+C, Ctrl+Break and the closing of the window
// (system_platform_windows.cc).
#pragma once

#include "app/platform.h"
#include "console/system_clock.h"

namespace app {

class SystemPlatform : public Platform {
 public:
  UsageTexts Usage() const override;
  bool SlashHelp() const override;

  bool OutputIsTerminal() override;
  void PrepareSession() override;
  int ConsoleColumns() override;
  std::optional<std::string> CursorlessTerminal() override;
  console::GlyphMode TypedGlyphs() override;

  std::unique_ptr<console::Console> OpenConsole() override;
  console::Clock& Clock() override { return clock_; }
  std::unique_ptr<RunLines> OpenLines(servicelog::ServiceLog* log) override;
  bool OperatorPresent() override;

  bool EndSignalled() override;
  std::vector<std::intptr_t> EndSignalHandles() override;
  void DrainEndSignalHandles() override;
  std::string StoppedBy() override;
  std::string EndSignalName() override;
  int ExitStatus(int status) override;

 private:
  console::SystemClock clock_;
};

}  // namespace app
