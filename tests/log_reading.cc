/*
 * Reads a session's JSON-lines service log the way the end-to-end tests check it: OnlyLogFile
 * finds the file, LogLines parses it, and Text, Number and Events pick fields out of the parsed
 * lines. FramesOf and FramesDisagree expand each transaction line into one frame per attempt.
 * FramesDisagree also marks the attempts that a later "no answer" fault names, then matches the
 * sequence against what the simulator received.
 */
#include "tests/log_reading.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "tests/e2e_harness.h"

namespace e2e {

using servicelog::JsonObject;

std::string OnlyLogFile(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // More than six characters, so a file named just ".jsonl" is not taken.
      if (name.size() > 6 && name.substr(name.size() - 6) == ".jsonl") names.push_back(name);
    }
    closedir(dir);
  }
  return names.size() == 1 ? folder + "/" + names[0] : "";
}

std::vector<JsonObject> LogLines(const std::string& file) {
  const std::string text = ReadFile(file);
  // An empty log, or one whose last byte is not a newline, fails here because its last line was
  // cut short.
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << "a line cut short at the end of " << file;
  std::vector<JsonObject> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::optional<JsonObject> o = servicelog::ParseJsonLine(line);
    // A line that does not parse fails the test but is skipped, so the remaining lines are still
    // returned.
    EXPECT_TRUE(o.has_value()) << line;
    if (o) lines.push_back(*o);
  }
  return lines;
}

std::string Text(const JsonObject& line, const char* name) {
  const auto it = line.find(name);
  return it == line.end() ? "" : it->second.text;
}

double Number(const JsonObject& line, const char* name) {
  const auto it = line.find(name);
  return it == line.end() ? -1 : it->second.number;
}

std::vector<std::string> Events(const std::vector<JsonObject>& lines, const char* event) {
  std::vector<std::string> details;
  for (const JsonObject& o : lines) {
    if (Text(o, "event") == event) details.push_back(Text(o, "detail"));
  }
  return details;
}

std::vector<std::string> FramesOf(const std::vector<JsonObject>& lines) {
  std::vector<std::string> frames;
  for (const JsonObject& o : lines) {
    // Fault lines carry a request too, but also an event, so only transaction lines count; e.g. CR
    // with attempts 2 gives "CR", "CR".
    if (o.count("event") != 0 || o.count("request") == 0) continue;
    for (int i = 0; i < static_cast<int>(Number(o, "attempts")); ++i) frames.push_back(Text(o, "request"));
  }
  return frames;
}

std::vector<std::string> RunsOf(std::vector<std::string> requests) {
  // std::unique joins adjacent repeats only: {"CR","CR","RD 2","CR"} becomes {"CR","RD 2","CR"}.
  requests.erase(std::unique(requests.begin(), requests.end()), requests.end());
  return requests;
}

std::string FramesDisagree(const std::vector<JsonObject>& lines, const std::vector<std::string>& received) {
  struct Frame {
    std::string request;
    bool mayBeMissing;
  };
  std::vector<Frame> sent;
  std::size_t transaction = 0;  // where the last transaction's frames begin
  for (const JsonObject& o : lines) {
    if (o.count("event") == 0 && o.count("request") != 0) {
      transaction = sent.size();
      for (int i = 0; i < static_cast<int>(Number(o, "attempts")); ++i) sent.push_back({Text(o, "request"), false});
    } else if (Text(o, "event") == "fault" && Text(o, "detail") == "no answer") {
      // A transaction's faults follow its line.
      const std::size_t at = transaction + static_cast<std::size_t>(Number(o, "attempt")) - 1;
      // The attempt counts from 1 within its transaction, e.g. attempt 1 of a CR whose frames
      // start at index 3 is index 3. The request must also match, so a fault is never pinned on
      // another transaction's frame.
      if (Number(o, "attempt") >= 1 && at < sent.size() && sent[at].request == Text(o, "request")) {
        sent[at].mayBeMissing = true;
      }
    }
  }
  // matches[i][j]: sent[i..] can be what received[j..] holds.
  const std::size_t n = sent.size(), m = received.size();
  std::vector<std::vector<char>> matches(n + 1, std::vector<char>(m + 1, 0));
  matches[n][m] = 1;
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      // A sent frame may be skipped only when it is marked; a received frame is never skipped, so
      // any extra received frame makes the whole match fail.
      matches[i][j] = (sent[i].mayBeMissing && matches[i + 1][j]) ||
                      (j < m && sent[i].request == received[j] && matches[i + 1][j + 1]);
    }
  }
  if (matches[0][0]) return "";
  std::string text = "the log sent (? not answered):";
  for (const Frame& f : sent) text += "\n  " + f.request + (f.mayBeMissing ? " ?" : "");
  text += "\nthe simulator received:";
  for (const std::string& r : received) text += "\n  " + r;
  return text;
}

const std::vector<std::string>& FaultKindsOfALoadedMachine() {
  static const std::vector<std::string> kinds{"no answer", "garbled reply", "late reply discarded",
                                              "late reply taken", "damaged write answer"};
  return kinds;
}

std::string FaultsOfALoadedMachine() {
  std::string names;
  // The names are joined with "|" unescaped, and each kind is a count and a name, e.g. "1 no
  // answer". The line matches "clean" or a list such as "2 faults (1 no answer, 1 garbled reply)".
  for (const std::string& k : FaultKindsOfALoadedMachine()) names += (names.empty() ? "" : "|") + k;
  const std::string kind = "[0-9]+ (" + names + ")";
  return "\n  Faults         (clean|[0-9]+ faults? \\(" + kind + "(, " + kind + ")*\\))\n";
}

}  // namespace e2e
