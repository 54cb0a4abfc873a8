#include "app/runner.h"

#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/ports_setup.h"
#include "serial/mapping/ports_file.h"
#include "session/session.h"

namespace app {

namespace {

/// The operator's session: the safety notice, the prompts, the menu, the exit steps.
int RunOperatorSession(Platform& platform, const SessionLabels& labels) {
  if (const std::optional<int> refused = RefuseOutputThatIsNoTerminal(platform.OutputIsTerminal())) return *refused;
  platform.PrepareSession();
  if (const std::optional<int> refused = RefuseNarrowWindow(platform.ConsoleColumns())) return *refused;
  if (const std::optional<int> refused = RefuseCursorlessTerminal(platform.CursorlessTerminal())) return *refused;
  if (const std::optional<int> refused = UsePortsFilesOrRefuse()) return *refused;
  std::optional<servicelog::ServiceLog> log = OpenServiceLog(labels);
  session::SessionObserver& events = log ? static_cast<session::SessionObserver&>(*log) : session::SessionObserver::None();
  int status = 0;
  std::string lineLost, lineInUse;
  {
    // The console is given back when this scope ends, before the notices are printed.
    const std::unique_ptr<console::Console> console = platform.OpenConsole();
    const std::unique_ptr<RunLines> lines = platform.OpenLines(log ? &*log : nullptr);
    status = platform.ExitStatus(session::RunSession(*console, platform.Clock(), lines->Device(), events,
                                                     log ? &*log : nullptr,
                                                     PromptAnswersOf(labels, platform.TypedGlyphs())));
    lineLost = lines->LossNotice();
    lineInUse = lines->InUseNotice();
    // Before the console is given back: on Windows, closing the window ends
    // the process as soon as that is done.
    EndServiceLog(log, platform.EndSignalName(), console->EndRequested(), status);
  }
  if (!lineInUse.empty()) PrintText(stderr, "carousel-service: " + serial::VisibleText(lineInUse) + "\n");
  if (!lineLost.empty()) PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  SayServiceLogProblem(log);
  return status;
}

}  // namespace

int RunProgram(Platform& platform, int argc, char** argv) {
  SessionLabels labels;
  if (const std::optional<int> answered = AnswerArguments(platform, argc, argv, labels)) return *answered;
  return RunOperatorSession(platform, labels);
}

}  // namespace app
