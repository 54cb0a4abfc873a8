// What the program's entry points on every platform share: the answers to
// --help, --version and --log, and the service log around a session.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "console/glyphs.h"
#include "servicelog/service_log.h"
#include "session/session.h"

namespace app {

class Platform;

/// What was given at the start, on the command line or else in the user's
/// settings: what the run's log records of the visit, and the answers to the
/// session's prompts (UTF-8).
struct SessionLabels {
  std::string ticket, site;
  std::optional<int> port;
  std::optional<std::string> operatorName;
};

/// The prompts' answers of `labels` as a console whose keys give `keys`
/// would have them typed.
session::PromptAnswers PromptAnswersOf(const SessionLabels& labels, console::GlyphMode keys);

/// The text of --help, with the platform's devices and folders.
std::string UsageText(const Platform& platform);

/// Answers --help/-h (and "/?" where the platform takes it), --version/-V,
/// --log [FILE], --history [SERIAL] and --verify [FILE], runs --list-ports
/// and --check N on `platform` (their status) or refuses any other argument,
/// and any argument beside them (2); none when the session may run, with
/// --ticket, --site, --port and --operator in `labels`, and what the user's
/// settings file gives where they are not given (a refused settings file: 2).
std::optional<int> AnswerArguments(Platform& platform, int argc, char** argv, SessionLabels& labels);

/// Refuses output that is not a terminal (status 1, one line on standard
/// error) before anything is drawn or opened: the screens would leave their
/// colours and cursor moves in a file or a pipe.
std::optional<int> RefuseOutputThatIsNoTerminal(bool outputIsTerminal);

/// Refuses a window narrower than the screens (status 1, one line on
/// standard error) before anything is sent; none when `columns` will do or
/// are not known (0).
std::optional<int> RefuseNarrowWindow(int columns);

/// Refuses a terminal that cannot place the cursor (status 1, one line on
/// standard error naming its type, `cursorlessTerm`) before anything is
/// sent; none when there is no such terminal.
std::optional<int> RefuseCursorlessTerminal(const std::optional<std::string>& cursorlessTerm);

/// The run's log (a session's or a check's), unless CAROUSEL_LOG_DIR is "off".
std::optional<servicelog::ServiceLog> OpenServiceLog(const SessionLabels& labels,
                                                     servicelog::RunKind kind = servicelog::RunKind::Session);

/// Writes the end of the run into the log; `signal` names the end signal
/// (or console event) that ended it, empty for none.
void EndServiceLog(std::optional<servicelog::ServiceLog>& log, std::string_view signal, bool inputEnded,
                   int exitStatus);
/// Says once, on standard error, why the log could not be kept: for after
/// the console is restored, as the session itself never waits for the log.
void SayServiceLogProblem(const std::optional<servicelog::ServiceLog>& log);

/// Writes UTF-8 text to a standard stream so that the platform shows it.
void PrintText(std::FILE* stream, std::string_view utf8);

}  // namespace app
