#include "app/service_record.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "servicelog/history.h"
#include "servicelog/log_sequence.h"
#include "servicelog/log_platform.h"
#include "servicelog/log_state.h"
#include "servicelog/safe_text.h"
#include "servicelog/service_log.h"
#include "servicelog/session_record.h"
#include "servicelog/signing_key.h"

namespace app {

namespace {

using servicelog::TerminalSafe;
namespace log_status = servicelog::log_status;

void Say(const std::string& message) { PrintText(stderr, "carousel-service: " + TerminalSafe(message) + "\n"); }

/// The log folder, when it may be read, and who else may write to it.
struct Folder {
  std::string path, note;
};

std::optional<Folder> ReadableLogFolder() {
  const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
  if (folder.off || folder.path.empty()) {
    Say("no log folder (CAROUSEL_LOG_DIR is off, or no folder is set)");
    return std::nullopt;
  }
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(std::u8string(folder.path.begin(), folder.path.end())), error) &&
      !error) {
    // Before the first session: nothing was refused, there is nothing yet.
    Say("no session log yet: the log folder " + folder.path + " does not exist");
    return std::nullopt;
  }
  const servicelog::FolderForReading check = servicelog::CheckFolderForReading(folder.path);
  if (!check.refused.empty()) {
    Say("will not read logs from the folder " + folder.path + ": " + check.refused);
    return std::nullopt;
  }
  return Folder{folder.path, check.note};
}

/// The path of the newest visit's log: checks and sessions that ended before
/// the menu are passed over. None (and said why) when there is none.
std::optional<std::string> NewestVisit(const Folder& folder) {
  const std::vector<std::string> names = servicelog::ListLogFiles(folder.path);
  for (const std::string& name : servicelog::LogNamesNewestFirst(names, false)) {
    const std::string path = servicelog::JoinPath(folder.path, name);
    if (servicelog::IsVisitLog(path, true)) return path;
  }
  const std::size_t others = servicelog::LogNamesNewestFirst(names).size();
  Say("no visit in " + folder.path +
      (others == 0 ? std::string(": no session log") : ": " + std::to_string(others) + (others == 1 ? " log" : " logs") +
                                                           " of checks or of sessions that ended before the menu; "
                                                           "name one to read it"));
  return std::nullopt;
}

/// The record of the named log, or of the newest visit's; none (and said
/// why) when it cannot be read or is no service log.
std::optional<servicelog::SessionRecord> ReadRecord(const std::string& file, servicelog::ReportSource& source) {
  const bool newest = file.empty();
  if (newest) {
    const std::optional<Folder> folder = ReadableLogFolder();
    if (!folder) return std::nullopt;
    const std::optional<std::string> found = NewestVisit(*folder);
    if (!found) return std::nullopt;
    source.file = *found;
    source.folderNote = folder->note;
  } else {
    source.file = file;
  }
  std::string problem;
  servicelog::SessionRecord record = servicelog::ReadSessionRecord(source.file, newest, problem);
  if (!problem.empty()) {
    Say("cannot read " + source.file + ": " + problem);
    return std::nullopt;
  }
  if (!record.isLog) {
    const char* why = record.lines > 0 ? " (its first line is no log's start)"
                      : record.cutShort  ? " (it holds no whole line)"
                                         : " (it is empty)";
    Say(source.file + " is not a service log" + why);
    return std::nullopt;
  }
  return record;
}

/// The key to check signatures with: the one in `keyFile`, or the
/// installation's own. None (and said why) when a file was named and is no
/// public key.
std::optional<servicelog::VerifyingKey> KeyToCheckWith(const std::string& keyFile) {
  if (keyFile.empty()) return servicelog::OwnVerifyingKey(servicelog::ProcessEnvironment());
  servicelog::VerifyingKey key = servicelog::GivenVerifyingKey(keyFile);
  if (!key.point) {
    Say(key.problem);
    return std::nullopt;
  }
  return key;
}

std::filesystem::path PathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

std::string KeyLine(const servicelog::VerifyingKey& key) {
  if (!key.point) return "  No key to check signatures with: " + TerminalSafe(key.problem) + "\n";
  return "  Signatures checked with " + std::string(servicelog::KeySource(key.given)) + " " + key.fingerprint + "\n";
}

/// Every log of `folder`, each checked, and their sequence.
int VerifyFolder(const std::string& folder, const servicelog::VerifyingKey& key) {
  const servicelog::FolderForReading check = servicelog::CheckFolderForReading(folder);
  if (!check.refused.empty()) {
    Say("will not read logs from the folder " + folder + ": " + check.refused);
    return log_status::kUnreadable;
  }
  std::vector<std::string> names = servicelog::LogNamesNewestFirst(servicelog::ListLogFiles(folder));
  if (names.empty()) {
    Say("no service log in " + folder);
    return log_status::kUnreadable;
  }
  std::reverse(names.begin(), names.end());
  std::size_t width = 0;
  for (const std::string& name : names) width = std::max(width, name.size());
  std::string text = "Logs in " + TerminalSafe(folder) + ", oldest first: " + std::to_string(names.size()) + "\n";
  std::vector<servicelog::SequenceEntry> entries;
  // The worst state decides, in this order; logs of an earlier version without a chain count only when all are.
  constexpr int kSeverity[] = {log_status::kAltered, log_status::kNotSignedByKey, log_status::kIncomplete,
                               log_status::kUnreadable};
  std::vector<int> statuses;
  for (const std::string& name : names) {
    const std::string path = servicelog::JoinPath(folder, name);
    std::string problem;
    servicelog::SessionRecord record = servicelog::ReadSessionRecord(path, true, problem);
    std::string brief;
    if (!problem.empty() || !record.isLog) {
      brief = problem.empty() ? "no service log" : "cannot be read: " + problem;
      statuses.push_back(log_status::kUnreadable);
    } else {
      record.signature = servicelog::CheckSignature(record, key);
      const servicelog::LogState state = servicelog::StateOf(record);
      brief = state.brief;
      statuses.push_back(state.status);
      entries.push_back({name, record.startIso, record.firstLineHash, record.lastLineHash, record.lastLineNumber,
                         record.previous});
    }
    text += "  " + TerminalSafe(name) + std::string(width + 2 - name.size(), ' ') + TerminalSafe(brief) + "\n";
  }
  const servicelog::SequenceVerdict sequence = servicelog::CheckSequence(
      entries, [&folder](const std::string& file, int64_t line) {
        return servicelog::HashOfLine(servicelog::JoinPath(folder, file), line);
      });
  text += "The sequence: " + servicelog::SequenceSummary(sequence) + "\n" + servicelog::SequenceDetails(sequence);
  text += KeyLine(key);
  if (!check.note.empty()) text += "  Log folder: " + TerminalSafe(check.note) + "\n";
  PrintText(stdout, text);
  if (!sequence.Intact()) return log_status::kAltered;
  for (const int status : kSeverity) {
    if (std::find(statuses.begin(), statuses.end(), status) != statuses.end()) return status;
  }
  const bool noneChained = std::all_of(statuses.begin(), statuses.end(), [](int s) { return s == log_status::kNotChained; });
  return noneChained ? log_status::kNotChained : log_status::kIntact;
}

}  // namespace

int PrintReport(const std::string& file, servicelog::ReportFormat format, const std::string& keyFile) {
  const std::optional<servicelog::VerifyingKey> key = KeyToCheckWith(keyFile);
  if (!key) return log_status::kUnreadable;
  servicelog::ReportSource source;
  std::optional<servicelog::SessionRecord> record = ReadRecord(file, source);
  if (!record) return log_status::kUnreadable;
  record->signature = servicelog::CheckSignature(*record, *key);
  PrintText(stdout, servicelog::FormatReport(*record, source, format));
  return servicelog::StateOf(*record).status;
}

int PrintHistory(std::optional<int64_t> serial, bool all, servicelog::ReportFormat format) {
  const std::optional<Folder> folder = ReadableLogFolder();
  if (!folder) return log_status::kUnreadable;
  std::string problem;
  const servicelog::History history = servicelog::ReadHistory(folder->path, problem);
  if (!problem.empty()) {
    Say("cannot read the log folder " + folder->path + ": " + problem);
    return log_status::kUnreadable;
  }
  PrintText(stdout, servicelog::FormatHistory(history, serial, all, format));
  return 0;
}

int VerifyLog(const std::string& file, const std::string& keyFile) {
  const std::optional<servicelog::VerifyingKey> key = KeyToCheckWith(keyFile);
  if (!key) return log_status::kUnreadable;
  std::error_code error;
  if (!file.empty() && std::filesystem::is_directory(PathOf(file), error)) return VerifyFolder(file, *key);
  servicelog::ReportSource source;
  std::optional<servicelog::SessionRecord> record = ReadRecord(file, source);
  if (!record) return log_status::kUnreadable;
  record->signature = servicelog::CheckSignature(*record, *key);
  const servicelog::LogState state = servicelog::StateOf(*record);
  std::string text = TerminalSafe(source.file) + ": " + TerminalSafe(state.text) + "\n";
  if (!state.signatureText.empty()) text += "  Signature: " + TerminalSafe(state.signatureText) + "\n";
  const servicelog::ChainVerdict& chain = record->chain;
  if (state.ended && state.kind != servicelog::LogState::Kind::Altered) {
    text += "  Hash of line " + std::to_string(chain.intactLines) + ", the last: " + chain.lastHash +
            "\n  (kept elsewhere, it shows later that the log was neither cut short nor written anew)\n";
  } else if (state.kind == servicelog::LogState::Kind::Incomplete && !chain.lastHash.empty()) {
    text += "  Hash of line " + std::to_string(chain.intactLines) + ", the last intact one: " + chain.lastHash + "\n";
  }
  if (!source.folderNote.empty()) text += "  Log folder: " + TerminalSafe(source.folderNote) + "\n";
  PrintText(stdout, text);
  return state.status;
}

int PrintPublicKey() {
  const servicelog::SigningKey key = servicelog::LoadSigningKey(servicelog::ProcessEnvironment(), true);
  if (!key.key) {
    Say(key.problem);
    return log_status::kUnreadable;
  }
  if (key.made) Say("a signing key was made: " + key.path);
  const std::string host = servicelog::HostName();
  PrintText(stdout, servicelog::PublicKeyText(key.key->point, servicelog::UserName() + (host.empty() ? "" : "@" + host)));
  return 0;
}

}  // namespace app
