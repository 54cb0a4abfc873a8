/*
 * Runs the check on POSIX. It prints the headline, opens the service log, and then inside one
 * scope holds a TerminalConsole wrapped in a CheckConsole, a RoutingDevice wrapped in a
 * LockingDevice, and a system clock, while session::RunCheck works. The end signal, the lock
 * refusal and the line-loss notice are copied out before the scope closes. After that it prints
 * the result on standard output, sets the exit status, ends the log, and reports any log problem
 * on standard error.
 */
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/check_command.h"
#include "app/check_console.h"
#include "app/check_report.h"
#include "app/command_line.h"
#include "app/line_restore_posix.h"
#include "console/system_clock.h"
#include "console/terminal_console_posix.h"
#include "console/terminal_restore_posix.h"
#include "serial/locking_device_posix.h"
#include "serial/ports_file.h"
#include "serial/routing_device.h"
#include "session/check.h"

namespace app {

namespace {

// Shells take 128 + n as "ended by signal n".
constexpr int kSignalStatusBase = 128;

}  // namespace

int RunCheckCommand(int port, bool json, const SessionLabels& labels) {
  CheckContext context;
  context.mapping = serial::MappingFor(port);
  // Said before the line is touched; a JSON document keeps standard output to itself.
  PrintText(json ? stderr : stdout, CheckHeadline(context.mapping));
  std::optional<servicelog::ServiceLog> log = OpenServiceLog(labels, servicelog::RunKind::Check);
  if (log) log->Note("check", CheckNote(context.mapping));
  session::SessionObserver& events = log ? static_cast<session::SessionObserver&>(*log) : session::SessionObserver::None();
  session::CheckResult result;
  std::string lineLost;
  {
    // The terminal is restored when this scope ends, before the result is printed.
    console::TerminalConsole terminal;
    console::terminal_restore::AlsoRestore(RestoreLinesAndLocks);
    // Standard input that is a terminal means an operator is typing. Otherwise the end signals
    // alone stop the check, through the terminal's wake descriptor: came reads EndSignal, await
    // polls that descriptor, handles gives it to a line's wait, and drain empties it.
    CheckConsole keys(terminal, isatty(STDIN_FILENO) != 0,
                      {[&terminal] { return terminal.EndSignal() != 0; },
                       [](std::chrono::milliseconds timeout) {
                         pollfd wake{console::terminal_restore::WakeFd(), POLLIN, 0};
                         // poll returns when the wake descriptor becomes readable or when the
                         // timeout in milliseconds runs out. Either way the caller asks EndSignal
                         // again.
                         poll(&wake, 1, static_cast<int>(timeout.count()));
                       },
                       [] { return std::vector<std::intptr_t>{console::terminal_restore::WakeFd()}; },
                       [] { console::terminal_restore::DrainWake(); }});
    console::SystemClock clock;
    serial::RoutingDevice lines;
    // The check talks to the port through the locking wrapper. Its refusal of a held line gives
    // inUse and holder, while the routing device underneath gives the loss notice.
    serial::LockingDevice device{lines};
    // Lock events are logged only when there is a log to take them.
    if (log) device.OnReport([&log](const serial::LockReport& r) { log->Note(r.event, r.detail, r.pid); });
    // The log pointer is null when the log is off, so RunCheck writes to it only when it exists.
    result = session::RunCheck(keys, clock, device, port, events, log ? &*log : nullptr);
    // Read inside the scope, while the terminal that caught the signal still exists.
    context.endSignal = terminal.EndSignal();
    context.inUse = device.RefusalNotice();
    context.holder = device.RefusedHolder();
    lineLost = lines.LossNotice();
  }
  // strerror turns the open's errno into the system's words. For example, 2 gives the "No such
  // file or directory" that the report tests print.
  if (!result.opened && result.openStatus != 0) context.openError = std::strerror(result.openStatus);
  // A signal decides the status: signal 15 gives 128 + 15 = 143. Without one, the result's own
  // status is used.
  context.status = context.endSignal != 0 ? kSignalStatusBase + context.endSignal : result.Status();
  PrintText(stdout, json ? CheckJson(result, context) : CheckText(result, context));
  if (!lineLost.empty()) PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  // The log ends after the result is printed, with the reason "signal", "Esc" or "check", and
  // names the signal only when there was one.
  if (log) {
    log->End(context.endSignal != 0 ? "signal" : result.stopped ? "Esc" : "check", context.status,
             context.endSignal != 0 ? console::terminal_restore::SignalName(context.endSignal) : std::string());
  }
  SayServiceLogProblem(log);
  return context.status;
}

}  // namespace app
