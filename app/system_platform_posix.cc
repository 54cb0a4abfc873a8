#include "app/system_platform.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "console/terminal_console_posix.h"
#include "console/terminal_restore_posix.h"
#include "serial/tty/locking_device_posix.h"
#include "serial/tty/termios_device_posix.h"
#include "serial/tty/uucp_lock_posix.h"

namespace app {

namespace {

// Shells take 128 + n as "ended by signal n".
constexpr int kSignalStatusBase = 128;

/// What the fatal signals must put back of the serial lines, beside the
/// terminal: the lines' own settings first, then their lock files removed.
/// Async-signal-safe.
void RestoreLinesAndLocks() {
  serial::RestoreHeldLines();
  serial::RemoveHeldLocks();
}

/// The routing device behind the lines' UUCP locks.
class LockedLines : public RunLines {
 public:
  explicit LockedLines(servicelog::ServiceLog* log) {
    if (log != nullptr) locked_.OnReport([log](const serial::LockReport& r) { log->Note(r.event, r.detail, r.pid); });
    console::terminal_restore::AlsoRestore(RestoreLinesAndLocks);
  }

  serial::Device& Device() override { return locked_; }
  std::string LossNotice() const override { return routing_.LossNotice(); }
  std::string InUseNotice() const override { return locked_.RefusalNotice(); }
  long InUseHolder() const override { return locked_.RefusedHolder(); }

 private:
  serial::RoutingDevice routing_;
  serial::LockingDevice locked_{routing_};
};

}  // namespace

bool SystemPlatform::SlashHelp() const { return false; }

UsageTexts SystemPlatform::Usage() const {
  return {
      "Drives the plate carousel's controller over a serial line (COM1 = /dev/ttyS0,\n"
      "COM2 = /dev/ttyS1; CAROUSEL_COM<n> names another device, or a network serial\n"
      "server as rfc2217://HOST:PORT or tcp://HOST:PORT). The session asks for the\n"
      "port and the operator; see carousel-service(1). Each session is logged in\n"
      "CAROUSEL_LOG_DIR (default ~/.local/state/carousel-service).\n",
      "  -h, --help          this text\n",
      "Ports files, one \"COM1 = DEVICE\" a line: ~/.config/carousel-service/ports,\n"
      "then /etc/carousel-service/ports; CAROUSEL_COM<n> comes before both.\n",
      "~/.config/carousel-service",
  };
}

bool SystemPlatform::OutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

// The terminal's keys give UTF-8 under a UTF-8 locale, else single bytes.
console::GlyphMode SystemPlatform::TypedGlyphs() {
  return console::LocaleIsUtf8() ? console::GlyphMode::Utf8 : console::GlyphMode::Ascii;
}

void SystemPlatform::PrepareSession() {
  std::setlocale(LC_ALL, "");
  // Numbers are formatted by the program itself; keep the C decimal point.
  std::setlocale(LC_NUMERIC, "C");
}

int SystemPlatform::ConsoleColumns() { return console::TerminalColumns(STDIN_FILENO, STDOUT_FILENO); }

std::optional<std::string> SystemPlatform::CursorlessTerminal() {
  if (console::TerminalPlacesCursor(STDOUT_FILENO)) return std::nullopt;
  const char* term = std::getenv("TERM");
  return std::string(term != nullptr ? term : "");
}

std::unique_ptr<console::Console> SystemPlatform::OpenConsole() { return std::make_unique<console::TerminalConsole>(); }

std::unique_ptr<RunLines> SystemPlatform::OpenLines(servicelog::ServiceLog* log) {
  return std::make_unique<LockedLines>(log);
}

bool SystemPlatform::OperatorPresent() { return isatty(STDIN_FILENO) != 0; }

bool SystemPlatform::EndSignalled() { return console::terminal_restore::EndSignalled(); }

std::vector<std::intptr_t> SystemPlatform::EndSignalHandles() { return {console::terminal_restore::WakeFd()}; }

void SystemPlatform::DrainEndSignalHandles() { console::terminal_restore::DrainWake(); }

std::string SystemPlatform::StoppedBy() {
  const int signal = console::terminal_restore::EndSignal();
  return signal != 0 ? "signal " + std::to_string(signal) : std::string();
}

std::string SystemPlatform::EndSignalName() {
  const int signal = console::terminal_restore::EndSignal();
  return signal != 0 ? console::terminal_restore::SignalName(signal) : std::string();
}

int SystemPlatform::ExitStatus(int status) {
  const int signal = console::terminal_restore::EndSignal();
  return signal != 0 ? kSignalStatusBase + signal : status;
}

}  // namespace app
