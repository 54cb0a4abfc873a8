/*
 * Reads the two ends of a log and compares what each log recorded of the log before it with the
 * folder as it stands. ReadLogEnds hashes the first and last whole lines from at most two windows
 * of bytes, and PreviousLogOf records those of the newest log by name, for a log about to begin.
 * HashOfLine streams a log through a LineSplitter to reach one numbered line. CheckSequence orders
 * the entries by name, sets copies aside by their first-line hash, links each log to the one it
 * names, and then uses start times to look for logs that no log names. The remaining functions put
 * a verdict into words.
 */
#include "servicelog/log_sequence.h"

#include <algorithm>
#include <map>
#include <set>

#include "servicelog/chain.h"
#include "servicelog/json_line.h"
#include "servicelog/log_platform.h"
#include "servicelog/log_reader.h"
#include "servicelog/safe_text.h"
#include "servicelog/service_log.h"
#include "servicelog/session_record.h"

namespace servicelog {

namespace {

// Drops the CR of a CR LF ending, so the hash matches a LineSplitter digest, which leaves that CR
// out too.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The line's number field as an integer; none when the line is not a JSON object, lacks the field,
// or holds something other than a number.
std::optional<int64_t> NumberOfLine(std::string_view line) {
  const std::optional<JsonObject> fields = ParseJsonLine(line);
  if (!fields) return std::nullopt;
  const auto it = fields->find(kLineNumberField);
  if (it == fields->end() || it->second.kind != JsonValue::Kind::Number) return std::nullopt;
  const double n = it->second.number;
  // 9007199254740992 is 2 to the 53rd, above which a double no longer holds every integer. The
  // range is tested before the cast, so the cast is defined, and NaN fails the test. Example: 3
  // gives 3, while 0, -2 and 3.5 give none.
  if (!(n >= 1 && n <= 9007199254740992.0) || static_cast<double>(static_cast<int64_t>(n)) != n) return std::nullopt;
  return static_cast<int64_t>(n);
}

/// Reads from where `input` stands until the end, or until `most` bytes.
std::string ReadUpTo(LogInput& input, std::size_t most, std::string& problem) {
  std::string text;
  char buffer[16 * 1024];
  // Stops at `most`, at the end, or at an error. On an error `problem` is set and the bytes read
  // before it are still returned, so callers test `problem` first.
  while (text.size() < most) {
    int error = 0;
    // Never asks for more than remains up to `most`, so the text never grows past it.
    const std::size_t got = input.Read(buffer, std::min(sizeof buffer, most - text.size()), error);
    if (error != 0) {
      problem = ErrorText(error);
      break;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

/// True when a log's name carries the start its first line gives
/// ("2026-12-12T17-50-08" for "2026-12-12T17:50:08+01:00"), as the writer
/// names it: a log copied under another log's name does not.
bool NamedAsItBegan(const SequenceEntry& log) {
  // Takes the date and time to the second from the start, with colons made dashes. A start shorter
  // than 19 characters, or a name that does not begin with the stamp, gives false.
  std::string stamp = log.startIso.substr(0, 19);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return stamp.size() == 19 && log.file.compare(0, 19, stamp) == 0;
}

}  // namespace

// Opens only the user's own regular file. Both hashes cover a line without its newline and without
// a CR before it, as LineSplitter digests do. A failure sets `problem` and may leave the first
// hash filled.
LogEnds ReadLogEnds(const std::string& path) {
  LogEnds ends;
  LogInput input;
  if (ends.problem = input.Open(path, true); !ends.problem.empty()) return ends;
  // A whole line is at most kLineLimit bytes and its newline; a longer one
  // is none the log writes.
  const std::size_t window = kLineLimit + 2;
  const std::string head = ReadUpTo(input, window, ends.problem);
  if (!ends.problem.empty()) return ends;
  const std::size_t firstEnd = head.find('\n');
  if (firstEnd == std::string::npos) {
    // With no newline in the window, a full window means the first line is too long; fewer bytes
    // mean the whole file is a part of a line, or is empty.
    ends.problem = head.size() >= window ? "its first line is longer than a log's" : "it holds no whole line";
    return ends;
  }
  ends.firstHash = HexOf(Sha256::Of(WithoutCr(std::string_view(head).substr(0, firstEnd))));
  const uint64_t size = input.Size();
  // Starts one window before the end, or at 0 for a file no larger than a window.
  const uint64_t from = size > window ? size - window : 0;
  if (!input.Seek(from)) {
    ends.problem = "it cannot be read at its end";
    return ends;
  }
  // The file may grow while it is read: what came last is enough.
  const std::string tail = ReadUpTo(input, 2 * window, ends.problem);
  if (!ends.problem.empty()) return ends;
  // A part of a line after the last newline is left out: only the last whole line counts.
  const std::size_t lastEnd = tail.rfind('\n');
  // lastStart is the newline before the last one; it is npos when there is none or when the last
  // newline is the tail's first byte.
  const std::size_t lastStart = lastEnd == std::string::npos || lastEnd == 0 ? std::string::npos : tail.rfind('\n', lastEnd - 1);
  // Without an earlier newline, a tail read from inside the file has a last line that began before
  // the tail, so that line is longer than a window; read from 0, that line is the file's first.
  // Example: a 100000-byte file is read from 34462, and a tail whose only newline is its last byte
  // fails.
  if (lastEnd == std::string::npos || (lastStart == std::string::npos && from > 0)) {
    ends.problem = "its last line is longer than a log's";
    return ends;
  }
  const std::size_t begin = lastStart == std::string::npos ? 0 : lastStart + 1;
  const std::string_view last = WithoutCr(std::string_view(tail).substr(begin, lastEnd - begin));
  ends.lastHash = HexOf(Sha256::Of(last));
  // None when the last line carries no usable number.
  ends.lastNumber = NumberOfLine(last);
  return ends;
}

// Copies the newest log's two ends. When that log cannot be read, `problem` says why and the
// hashes may be empty; an empty folder leaves `file` empty.
PreviousLog PreviousLogOf(const std::string& folder) {
  PreviousLog previous;
  const std::vector<std::string> names = LogNamesNewestFirst(ListLogFiles(folder));
  if (names.empty()) return previous;
  previous.file = names.front();
  const LogEnds ends = ReadLogEnds(JoinPath(folder, previous.file));
  previous.firstHash = ends.firstHash;
  previous.lastHash = ends.lastHash;
  previous.lastNumber = ends.lastNumber;
  previous.problem = ends.problem;
  return previous;
}

// Counts only whole lines, so a last line without its newline is never line `number`, and a number
// below 1 is never reached.
std::optional<std::string> HashOfLine(const std::string& path, int64_t number) {
  int64_t seen = 0;
  std::optional<std::string> hash;
  LineSplitter splitter(
      [&](const LogLine& line) {
        if (line.whole && ++seen == number) hash = HexOf(line.digest);
      },
      true);
  // The callback stops the read as soon as the line is found; a read that fails before then gives
  // none.
  if (!ReadLogFile(path, true, splitter, [&] { return !hash; }).empty()) return std::nullopt;
  return hash;
}

// Findings come in this order: missing, replaced and changed logs in name order, then put-in logs,
// then copies.
SequenceVerdict CheckSequence(std::vector<SequenceEntry> entries, const LineHashLookup& lineHash) {
  SequenceVerdict verdict;
  // In the order of their names, as a new log picks the one before it.
  std::vector<std::string> names;
  // Oldest name first, as the reverse of LogNamesNewestFirst. Each entry is moved out and erased
  // once taken, so a name met twice takes the next entry.
  for (const SequenceEntry& e : entries) names.push_back(e.file);
  std::vector<std::string> order = LogNamesNewestFirst(names);
  std::reverse(order.begin(), order.end());
  std::vector<SequenceEntry> logs;
  for (const std::string& name : order) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const SequenceEntry& e) { return e.file == name; });
    logs.push_back(std::move(*it));
    entries.erase(it);
  }
  verdict.logs = static_cast<int64_t>(logs.size());
  if (logs.empty()) return verdict;
  // The newest by name, whose last line only a hash kept elsewhere can vouch for.
  verdict.newestFile = logs.back().file;
  verdict.newestHash = logs.back().lastHash;

  // Maps a first-line hash to the index of the log taken as the one with that first line. A log
  // with no first hash is never a copy, and no log can link to it.
  std::map<std::string, std::size_t> byFirst;
  std::vector<SequenceFinding> copies;
  // A second copy of a log says nothing of the sequence but that it is one.
  // The log is the one named as it began; a copy under another name is not.
  std::set<std::size_t> skipped;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (logs[i].firstHash.empty()) continue;
    // The earlier name is kept unless only the later one is named as it began. Example: a copy
    // renamed so that it sorts before the log comes first by name, but only the log's name matches
    // its start, so the two swap.
    const auto [it, added] = byFirst.emplace(logs[i].firstHash, i);
    if (added) continue;
    std::size_t copy = i, original = it->second;
    if (!NamedAsItBegan(logs[original]) && NamedAsItBegan(logs[copy])) std::swap(copy, original);
    it->second = original;
    copies.push_back({SequenceFinding::Kind::Copy, logs[copy].file, logs[original].file,
                      logs[copy].file + " is a copy of " + logs[original].file + " (the same first line)"});
    skipped.insert(copy);
  }
  // Which log each one names before it: its index, or none when it is not there.
  std::vector<std::optional<std::size_t>> names_(logs.size());
  std::set<std::size_t> replacements;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const std::optional<PreviousLog>& p = logs[i].previous;
    if (!p || p->file.empty() || !p->problem.empty() || skipped.count(i) > 0) continue;
    if (const auto it = byFirst.find(p->firstHash); it != byFirst.end()) {
      names_[i] = it->second;
      continue;
    }
    // Another log under the name the missing one had.
    for (std::size_t k = 0; k < logs.size(); ++k) {
      if (k != i && logs[k].file == p->file) replacements.insert(k);
    }
  }
  std::vector<int> namedBy(logs.size());
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const SequenceEntry& log = logs[i];
    // A log of an earlier version counts as unchained; it is neither linked nor a finding.
    if (!log.previous) {
      ++verdict.unchained;
      continue;
    }
    // A log put in from elsewhere names a log of elsewhere: its own finding says enough.
    if (replacements.count(i) > 0 || skipped.count(i) > 0) continue;
    const PreviousLog& p = *log.previous;
    // The first log of a folder named none before it: there is nothing to check, and it is not
    // counted as linked.
    if (p.file.empty()) continue;
    if (!p.problem.empty()) {
      verdict.notes.push_back(log.file + " could not read the log before it, " + p.file + ", when it began: " + p.problem);
      continue;
    }
    // Replaced when some other log now bears the recorded name, else missing.
    if (!names_[i]) {
      const auto stands =
          std::find_if(logs.begin(), logs.end(), [&](const SequenceEntry& e) { return &e != &log && e.file == p.file; });
      if (stands != logs.end()) {
        verdict.findings.push_back({SequenceFinding::Kind::Replaced, log.file, stands->file,
                                    stands->file + " stands where the log before " + log.file + " (" + p.file +
                                        ") was: it is another log, put in its place"});
      } else {
        verdict.findings.push_back({SequenceFinding::Kind::Missing, log.file, p.file,
                                    "the log before " + log.file + " is missing: " + p.file +
                                        " is not in the folder (deleted, or moved away)"});
      }
      continue;
    }
    const SequenceEntry& before = logs[*names_[i]];
    ++namedBy[*names_[i]];
    const bool asRecorded =
        before.lastHash == p.lastHash && (!p.lastNumber || !before.lastNumber || *before.lastNumber == *p.lastNumber);
    // A log still being written then has gone on since: its line of that number counts.
    if (asRecorded || (p.lastNumber && lineHash && lineHash(before.file, *p.lastNumber) == p.lastHash)) {
      ++verdict.linked;
      continue;
    }
    verdict.findings.push_back({SequenceFinding::Kind::Changed, log.file, before.file,
                                before.file + " was changed after " + log.file + " began: its line " +
                                    (p.lastNumber ? std::to_string(*p.lastNumber) : std::string("recorded")) +
                                    " is no longer the line " + log.file + " recorded (its lines were written anew)"});
  }
  // A log that no log names, begun between a log and the one that log names.
  std::vector<std::optional<int64_t>> starts;
  for (const SequenceEntry& log : logs) {
    const std::optional<WallTime> start = ParseIsoTime(log.startIso);
    starts.push_back(start ? std::optional<int64_t>(start->epoch) : std::nullopt);
  }
  // The bounds are strict: a log that began in the same second as either end is not between them.
  // Example: A at 10:00, B at 12:00 naming A, and C at 11:00 named by none: C was put in, unless C
  // too names A, which gives a note. Each log is reported once, for the first pair found.
  for (std::size_t j = 0; j < logs.size(); ++j) {
    if (namedBy[j] > 0 || replacements.count(j) > 0 || skipped.count(j) > 0 || !starts[j]) continue;
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (!names_[i] || !starts[i] || !starts[*names_[i]]) continue;
      const std::size_t before = *names_[i];
      if (!(*starts[before] < *starts[j] && *starts[j] < *starts[i])) continue;
      if (logs[j].previous && !logs[j].previous->file.empty() && logs[j].previous->firstHash == logs[before].firstHash) {
        verdict.notes.push_back(logs[j].file + " and " + logs[i].file + " ran at the same time: both name " +
                                logs[before].file + " before them");
      } else {
        verdict.findings.push_back({SequenceFinding::Kind::PutIn, logs[j].file, logs[i].file,
                                    logs[j].file + " was put in: it began between " + logs[before].file + " and " +
                                        logs[i].file + ", which names " + logs[before].file + " before it, and no log names it"});
      }
      break;
    }
  }
  verdict.findings.insert(verdict.findings.end(), copies.begin(), copies.end());
  return verdict;
}

// Example: 12 logs with none of an earlier version and no finding give "12 logs, each naming the
// one before it"; 3 logs with 2 findings and 1 unchained give "3 logs: 2 faults in their sequence
// (1 log of an earlier version, naming none)".
std::string SequenceSummary(const SequenceVerdict& v) {
  const auto plural = [](int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  std::string text = plural(v.logs, "log", "logs");
  if (v.logs == 0) return text;
  if (v.findings.empty()) {
    // With one chained log or none there is no chain to claim, and the count stands alone.
    text += v.logs - v.unchained <= 1 ? "" : ", each naming the one before it";
  } else {
    text += ": " + plural(static_cast<int64_t>(v.findings.size()), "fault", "faults") + " in their sequence";
  }
  if (v.unchained > 0) text += " (" + plural(v.unchained, "log", "logs") + " of an earlier version, naming none)";
  return text;
}

}  // namespace servicelog

namespace servicelog {

// Lists the findings, then the notes in parentheses, then the newest log's hash when there is one.
// File names and texts go through TerminalSafe.
std::string SequenceDetails(const SequenceVerdict& v) {
  std::string text;
  for (const SequenceFinding& finding : v.findings) text += "  " + TerminalSafe(finding.text) + "\n";
  for (const std::string& note : v.notes) text += "  (" + TerminalSafe(note) + ")\n";
  if (!v.newestHash.empty()) {
    text += "  Hash of the last line of the newest log, " + TerminalSafe(v.newestFile) + ": " + v.newestHash +
            "\n  (kept elsewhere, it shows later that no log was removed after it, nor written anew)\n";
  }
  return text;
}

std::string_view FindingKindName(SequenceFinding::Kind kind) {
  switch (kind) {
    case SequenceFinding::Kind::Missing: return "missing";
    case SequenceFinding::Kind::Replaced: return "replaced";
    case SequenceFinding::Kind::Changed: return "changed";
    case SequenceFinding::Kind::PutIn: return "put in";
    case SequenceFinding::Kind::Copy: return "copy";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace servicelog
