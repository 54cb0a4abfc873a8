#include "app/check_command.h"

#include <memory>
#include <optional>
#include <string>

#include "app/check_report.h"
#include "app/signal_stop.h"
#include "runtime/system_error.h"
#include "serial/mapping/ports_file.h"
#include "session/check.h"
#include "session/keyboard_operator.h"

namespace app {

int RunCheckCommand(Platform& platform, int port, bool json, const SessionLabels& labels) {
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
    // The console is given back when this scope ends, before the result is printed.
    // The console hears the end signals. Someone at it stops the check with
    // Esc too; without anyone its input is not read, as it would read as an end.
    const std::unique_ptr<console::Console> console = platform.OpenConsole();
    std::optional<session::OperatorKeys> keys;
    if (platform.OperatorPresent()) keys.emplace(*console, platform.Clock(), events);
    SignalStop signals{platform, [&events] { events.EscPressed(); }};
    serial::OperatorStop& stop = keys ? static_cast<serial::OperatorStop&>(keys->stop) : signals;
    const std::unique_ptr<RunLines> lines = platform.OpenLines(log ? &*log : nullptr);
    result = session::RunCheck(stop, lines->Device(), port, events, log ? &*log : nullptr);
    context.stoppedBy = platform.StoppedBy();
    context.inUse = lines->InUseNotice();
    context.holder = lines->InUseHolder();
    context.status = platform.ExitStatus(result.Status());
    lineLost = lines->LossNotice();
    // Before the console is given back: on Windows, closing the window ends
    // the process as soon as that is done.
    if (log) {
      log->End(!context.stoppedBy.empty() ? "signal" : result.stopped ? "Esc" : "check", context.status,
               platform.EndSignalName());
    }
  }
  if (!result.opened && result.openStatus != 0) context.openError = runtime::SystemErrorText(result.openStatus);
  PrintText(stdout, json ? CheckJson(result, context) : CheckText(result, context));
  if (!lineLost.empty()) PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  SayServiceLogProblem(log);
  return context.status;
}

}  // namespace app
