#include "app/service_record.h"

#include <algorithm>
#include <vector>

#include "app/command_line.h"
#include "servicelog/history.h"
#include "servicelog/log_platform.h"
#include "servicelog/safe_text.h"
#include "servicelog/session_record.h"

namespace app {

namespace {

using servicelog::TerminalSafe;

void Say(const std::string& message) { PrintText(stderr, "carousel-service: " + TerminalSafe(message) + "\n"); }

/// The log folder, when it may be read: it exists, and no one else may write to it.
std::optional<std::string> ReadableLogFolder() {
  const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
  if (folder.off || folder.path.empty()) {
    Say("no log folder (CAROUSEL_LOG_DIR is off, or no folder is set)");
    return std::nullopt;
  }
  // Anyone who may write to the folder could plant a "newest log" in it.
  if (const std::string why = servicelog::FolderOpenToOthers(folder.path); !why.empty()) {
    Say("will not read logs from the folder " + folder.path + ": " + why);
    return std::nullopt;
  }
  return folder.path;
}

/// The path of the newest log; none (and said why) when there is none.
std::optional<std::string> NewestLog() {
  const std::optional<std::string> folder = ReadableLogFolder();
  if (!folder) return std::nullopt;
  const std::vector<std::string> names = servicelog::ListLogFiles(*folder);
  if (names.empty()) {
    Say("no session log in " + *folder);
    return std::nullopt;
  }
  // Names begin with the start time, so the greatest is the newest.
  return servicelog::JoinPath(*folder, *std::max_element(names.begin(), names.end()));
}

/// The record of the named log, or of the newest; none (and said why) when
/// it cannot be read or is no service log.
std::optional<servicelog::SessionRecord> ReadRecord(const std::string& file, std::string& path) {
  const bool newest = file.empty();
  if (newest) {
    const std::optional<std::string> found = NewestLog();
    if (!found) return std::nullopt;
    path = *found;
  } else {
    path = file;
  }
  std::string problem;
  servicelog::SessionRecord record = servicelog::ReadSessionRecord(path, newest, problem);
  if (!problem.empty()) {
    Say("cannot read " + path + ": " + problem);
    return std::nullopt;
  }
  if (!record.isLog) {
    Say(path + " is not a service log" + (record.lines == 0 ? " (it is empty)" : " (its first line is no log's start)"));
    return std::nullopt;
  }
  return record;
}

}  // namespace

int PrintReport(const std::string& file, servicelog::ReportFormat format) {
  std::string path;
  const std::optional<servicelog::SessionRecord> record = ReadRecord(file, path);
  if (!record) return 1;
  PrintText(stdout, servicelog::FormatReport(*record, path, format));
  return 0;
}

int PrintHistory(std::optional<int64_t> serial, servicelog::ReportFormat format) {
  const std::optional<std::string> folder = ReadableLogFolder();
  if (!folder) return 1;
  std::string problem;
  const servicelog::History history = servicelog::ReadHistory(*folder, problem);
  if (!problem.empty()) {
    Say("cannot read the log folder " + *folder + ": " + problem);
    return 1;
  }
  PrintText(stdout, servicelog::FormatHistory(history, serial, format));
  return 0;
}

int VerifyLog(const std::string& file) {
  std::string path;
  const std::optional<servicelog::SessionRecord> record = ReadRecord(file, path);
  if (!record) return 1;
  std::string text = TerminalSafe(path) + ": " + servicelog::LogCheckText(*record) + "\n";
  if (record->cutShort) text += "  The file ends in a part of a line, which was left out.\n";
  if (servicelog::LogIntact(*record)) {
    text += "  Hash of line " + std::to_string(record->chain.intactLines) + ", the last: " + record->chain.lastHash +
            "\n  (kept elsewhere, it shows later that no line was cut off the end)\n";
  }
  PrintText(stdout, text);
  return servicelog::LogIntact(*record) ? 0 : 1;
}

}  // namespace app
