// What differs between the systems carousel-service runs on, behind one
// interface, so that the program's run (runner.h) is written once.
//
// A platform gives the console, the serial lines, the end signals (and the
// exit status they give), whether an operator sits at the console and the
// lines of the usage text that name its devices and folders. The system's
// own: system_platform.h; the tests': fake_platform_test_support.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/glyphs.h"
#include "serial/port.h"
#include "serial/routing_device.h"
#include "servicelog/service_log.h"

namespace app {

/// The serial lines of one run, and what they have to say after it.
class RunLines {
 public:
  virtual ~RunLines() = default;
  /// Where every port's line is opened.
  virtual serial::Device& Device() = 0;
  /// A line lost during the run, in one line; empty if none was.
  virtual std::string LossNotice() const = 0;
  /// A line left alone because another program held it, in one line; empty if none.
  virtual std::string InUseNotice() const { return {}; }
  /// That program; 0 when none or unknown.
  virtual long InUseHolder() const { return 0; }
};

/// The routing device alone: the host's lines and the network's.
class RoutedLines : public RunLines {
 public:
  serial::Device& Device() override { return routing_; }
  std::string LossNotice() const override { return routing_.LossNotice(); }

 private:
  serial::RoutingDevice routing_;
};

/// The lines of the usage text that differ between the systems.
struct UsageTexts {
  /// What the program drives and where, up to the option list.
  std::string_view about;
  /// The help option's line of the option list.
  std::string_view helpOption;
  /// Where the ports files are, at the end.
  std::string_view portsFiles;
  /// The folder of the logs' signing key, as the user would type it.
  std::string_view keyFolder;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual UsageTexts Usage() const = 0;
  /// True when "/?" asks for help too.
  virtual bool SlashHelp() const { return false; }

  /// True when the program's output is a terminal or console window: the
  /// session's screens go nowhere else.
  virtual bool OutputIsTerminal() { return true; }
  /// Sets the process up for a session's screens (the operator's locale).
  virtual void PrepareSession() {}
  /// Columns of the operator's terminal or window; 0 when not known.
  virtual int ConsoleColumns() = 0;
  /// The terminal's name when it cannot place the cursor; none when it can.
  virtual std::optional<std::string> CursorlessTerminal() { return std::nullopt; }

  /// What the console's keys give for the letters of a name, so that a name
  /// given on the command line is taken as if it was typed (after PrepareSession).
  virtual console::GlyphMode TypedGlyphs() { return console::GlyphMode::Utf8; }
  /// The operator's console, taken over until it is destroyed, which gives
  /// it back as it was. The end signals are heard while it exists.
  virtual std::unique_ptr<console::Console> OpenConsole() = 0;
  /// The clock of the waits.
  virtual console::Clock& Clock() = 0;
  /// The serial lines of a run: the routing device (on POSIX behind the lines'
  /// locks, what they tell going to `log`).
  virtual std::unique_ptr<RunLines> OpenLines(servicelog::ServiceLog* log) = 0;
  /// True when someone types at the console: its input is a terminal or
  /// console window, not a file, a pipe or nothing.
  virtual bool OperatorPresent() = 0;

  /// True once an end signal came (a signal; Ctrl+C, Ctrl+Break or the
  /// closing of the window) while the console was open.
  virtual bool EndSignalled() = 0;
  /// What the waits for an end signal wait on (descriptors or HANDLEs); each
  /// is signalled once one came.
  virtual std::vector<std::intptr_t> EndSignalHandles() = 0;
  /// Empties what EndSignalHandles signalled, so that a wait does not spin on it.
  virtual void DrainEndSignalHandles() {}
  /// What stopped a run, for its verdict: "signal 15", or "Ctrl+C, Ctrl+Break
  /// or the closing of the window"; empty when no end signal came.
  virtual std::string StoppedBy() = 0;
  /// The end signal or console event that ended a run, as the system names
  /// it, for the service log ("SIGTERM", "CTRL_CLOSE_EVENT"); empty when none did.
  virtual std::string EndSignalName() = 0;
  /// The exit status of a run that ended with `status`: on POSIX systems an
  /// end signal gives 128 + its number, as shells take it.
  virtual int ExitStatus(int status) = 0;
};

}  // namespace app
