#include "app/command_line.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "carousel_version.h"

#include "console/console.h"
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

std::optional<int> AnswerArguments(int argc, char** argv, std::string_view usage) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--help") {
    PrintText(stdout, usage);
    return 0;
  }
  if (first == "--version") {
    PrintText(stdout, std::string("carousel-service ") + kCarouselVersion + "\n");
    return 0;
  }
  if (first == "--log" && argc <= 3) return PrintReport(argc == 3 ? argv[2] : "");
  // Behind --log the refused argument is the extra one.
  PrintText(stderr, std::string("carousel-service: unknown option \"") + argv[first == "--log" ? 3 : 1] +
                        "\" (see --help)\n");
  return 2;
}

std::optional<int> RefuseNarrowWindow(int columns) {
  if (columns <= 0 || columns >= console::kMinimumColumns) return std::nullopt;
  PrintText(stderr, "carousel-service: needs " + std::to_string(console::kMinimumColumns) + " columns, the terminal has " +
                        std::to_string(columns) + "\n");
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
