// What the program's entry points on every platform share: the answers to
// --help, --version and --log, and the service log around a session.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "servicelog/service_log.h"

namespace app {

/// What the session's log records of the visit, as given at the start.
struct SessionLabels {
  std::string ticket, site;
};

/// Answers --help/-h (with `usage`), --version/-V, --log [FILE], --history
/// [SERIAL] and --verify [FILE], runs --list-ports and --check N (their
/// status) or refuses any other argument, and any argument beside them (2);
/// none when the session may run, with --ticket and --site in `labels`. `slashHelp`: "/?" asks for help too, as
/// on Windows.
std::optional<int> AnswerArguments(int argc, char** argv, std::string_view usage, SessionLabels& labels,
                                   bool slashHelp = false);

/// Refuses a window narrower than the screens (status 1, one line on
/// standard error) before anything is sent; none when `columns` will do or
/// are not known (0).
std::optional<int> RefuseNarrowWindow(int columns);

/// Refuses a terminal that cannot place the cursor (status 1, one line on
/// standard error naming `term`) before anything is sent.
std::optional<int> RefuseCursorlessTerminal(bool placesCursor, std::string_view term);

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
