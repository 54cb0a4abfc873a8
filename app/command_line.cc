#include "app/command_line.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "carousel_version.h"

#include "console/console.h"
#include "runtime/arguments.h"
#include "servicelog/log_platform.h"
#include "servicelog/report.h"

namespace app {

namespace {

/// Prints the service report of `file`, or of the newest log when empty.
int PrintReport(std::string file) {
  if (file.empty()) {
    const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
    if (folder.off || folder.path.empty()) {
      PrintText(stderr, "carousel-service: no log folder (CAROUSEL_LOG_DIR is off, or no folder is set)\n");
      return 1;
    }
    std::vector<std::string> names = servicelog::ListLogFiles(folder.path);
    if (names.empty()) {
      PrintText(stderr, "carousel-service: no session log in " + folder.path + "\n");
      return 1;
    }
    // Names begin with the start time, so the greatest is the newest.
    file = servicelog::JoinPath(folder.path, *std::max_element(names.begin(), names.end()));
  }
  int error = 0;
  const std::string text = servicelog::ReadWholeFile(file, error);
  if (error != 0) {
    PrintText(stderr, "carousel-service: cannot read " + file + ": " + servicelog::ErrorText(error) + "\n");
    return 1;
  }
  PrintText(stdout, file + "\n" + servicelog::ServiceReport(text));
  return 0;
}

}  // namespace

std::optional<int> AnswerArguments(int argc, char** argv, std::string_view usage, bool slashHelp) {
  if (argc < 2) return std::nullopt;
  using Value = runtime::OptionSpec::Value;
  static const std::vector<runtime::OptionSpec> kOptions = {
      {"--help", 'h'},
      {"--version", 'V'},
      {"--log", 0, Value::Optional, "a file"},
  };
  runtime::ParsedArguments given = runtime::ParseArguments({argv + 1, argv + argc}, kOptions, slashHelp);
  // Behind "--" stands what an option's optional value could not be written
  // as, for a file whose name begins with "-": `--log -- -odd.jsonl`.
  if (given.error.empty() && !given.operands.empty()) {
    const bool takesFile = given.operands.size() == 1 && given.Has("--log") && !given.ValueOf("--log");
    if (takesFile) {
      for (runtime::GivenOption& option : given.options) {
        if (option.name == "--log") option.value = given.operands.front();
      }
    } else {
      given.error = "unexpected argument \"" + given.operands.back() + "\" (see --help)";
    }
  }
  if (!given.error.empty()) {
    PrintText(stderr, "carousel-service: " + given.error + "\n");
    return 2;
  }
  if (given.Has("--help")) {
    PrintText(stdout, usage);
    return 0;
  }
  if (given.Has("--version")) {
    PrintText(stdout, std::string("carousel-service ") + kCarouselVersion + "\n");
    return 0;
  }
  if (given.Has("--log")) return PrintReport(given.ValueOf("--log").value_or(""));
  return std::nullopt;
}

std::optional<int> RefuseNarrowWindow(int columns) {
  if (columns <= 0 || columns >= console::kMinimumColumns) return std::nullopt;
  PrintText(stderr, "carousel-service: needs " + std::to_string(console::kMinimumColumns) + " columns, the terminal has " +
                        std::to_string(columns) + "\n");
  return 1;
}

std::optional<int> RefuseCursorlessTerminal(bool placesCursor, std::string_view term) {
  if (placesCursor) return std::nullopt;
  PrintText(stderr, "carousel-service: needs a terminal that can place the cursor, and TERM \"" + std::string(term) +
                        "\" cannot (run it in a terminal window such as xterm)\n");
  return 1;
}

std::optional<servicelog::ServiceLog> OpenServiceLog() {
  const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
  if (folder.off) return std::nullopt;
  servicelog::LogSettings settings;
  settings.folder = folder.path;
  settings.version = kCarouselVersion;
  settings.start = servicelog::ToLocalTime(std::time(nullptr));
  settings.user = servicelog::UserName();
  settings.host = servicelog::HostName();
  return std::optional<servicelog::ServiceLog>(std::in_place, std::move(settings));
}

void EndServiceLog(std::optional<servicelog::ServiceLog>& log, bool signalled, bool inputEnded, int exitStatus) {
  if (log) log->End(signalled, inputEnded, exitStatus);
}

void SayServiceLogProblem(const std::optional<servicelog::ServiceLog>& log) {
  if (log && !log->Problem().empty()) PrintText(stderr, "carousel-service: " + log->Problem() + "\n");
}

}  // namespace app
