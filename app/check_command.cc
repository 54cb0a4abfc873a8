#include "app/check_command.h"

#include <memory>
#include <optional>
#include <string>

#include "app/check_console.h"
#include "app/check_report.h"
#include "serial/ports_file.h"
#include "session/check.h"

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
    const std::unique_ptr<console::Console> console = platform.OpenConsole();
    CheckConsole keys(*console, platform.OperatorPresent(),
                      {[&platform] { return platform.EndSignalled(); },
                       [&platform](std::chrono::milliseconds timeout) { platform.AwaitEndSignal(timeout); },
                       [&platform] { return platform.EndSignalHandles(); },
                       [&platform] { platform.DrainEndSignalHandles(); }});
    const std::unique_ptr<RunLines> lines = platform.OpenLines(log ? &*log : nullptr);
    result = session::RunCheck(keys, platform.Clock(), lines->Device(), port, events, log ? &*log : nullptr);
    context.stoppedBy = platform.StoppedBy();
    context.inUse = lines->InUseNotice();
    context.holder = lines->InUseHolder();
    context.status = platform.ExitStatus(result.Status());
    lineLost = lines->LossNotice();
    // Before the console is given back: on Windows, closing the window ends
    // the process as soon as that is done.
    if (log) log->End(!context.stoppedBy.empty() ? "signal" : result.stopped ? "Esc" : "check", context.status);
  }
  if (!result.opened && result.openStatus != 0) context.openError = platform.FaultText(result.openStatus);
  PrintText(stdout, json ? CheckJson(result, context) : CheckText(result, context));
  if (!lineLost.empty()) PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  SayServiceLogProblem(log);
  return context.status;
}

}  // namespace app
