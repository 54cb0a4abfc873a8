// A platform for the runner's tests: the in-memory console on a manual
// clock, the real routing device for the lines (so a tty, a tcp:// line and
// a missing device are opened as the program opens them), and end signals
// and an operator that the test decides.
#pragma once

#include <functional>
#include <string>

#include "app/platform.h"
#include "console/fake_console.h"
#include "console/manual_clock_test_support.h"

namespace app::testing {

class FakePlatform : public Platform {
 public:
  FakePlatform() = default;

  UsageTexts Usage() const override;
  int ConsoleColumns() override { return 80; }
  /// A console that shows on `screen`; `screen` lives on after it.
  std::unique_ptr<console::Console> OpenConsole() override;
  console::Clock& Clock() override { return clock; }
  std::unique_ptr<RunLines> OpenLines(servicelog::ServiceLog*) override { return std::make_unique<RoutedLines>(); }
  bool OperatorPresent() override { return operatorPresent; }

  bool EndSignalled() override { return signalled; }
  std::vector<std::intptr_t> EndSignalHandles() override { return handles; }
  void DrainEndSignalHandles() override { ++drains; }
  /// As on POSIX systems: "signal 15", and 128 + 15.
  std::string StoppedBy() override { return signalled ? "signal 15" : ""; }
  std::string EndSignalName() override { return signalled ? "SIGTERM" : ""; }
  int ExitStatus(int status) override { return signalled ? 128 + 15 : status; }

  console::ManualClock clock;
  console::FakeConsole screen{clock};
  bool operatorPresent = true;
  bool signalled = false;
  std::vector<std::intptr_t> handles;
  int drains = 0;
  /// Consoles opened so far.
  int consolesOpened = 0;
};

}  // namespace app::testing
