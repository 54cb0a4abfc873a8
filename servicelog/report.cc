#include "servicelog/report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "link/transaction_observer.h"
#include "servicelog/json_line.h"

namespace servicelog {

namespace {

std::string TextOf(const JsonObject& o, std::string_view name) {
  const auto it = o.find(name);
  if (it == o.end()) return {};
  if (it->second.kind == JsonValue::Kind::Text) return it->second.text;
  if (it->second.kind == JsonValue::Kind::Flag) return it->second.flag ? "true" : "false";
  char number[32];
  std::snprintf(number, sizeof number, "%.0f", it->second.number);
  return number;
}

double NumberOf(const JsonObject& o, std::string_view name) {
  const auto it = o.find(name);
  return it != o.end() && it->second.kind == JsonValue::Kind::Number ? it->second.number : 0;
}

bool FlagOf(const JsonObject& o, std::string_view name) {
  const auto it = o.find(name);
  return it != o.end() && it->second.kind == JsonValue::Kind::Flag && it->second.flag;
}

constexpr std::array<hostlink::Fault, 5> kFaults = {
    hostlink::Fault::NoAnswer, hostlink::Fault::ErrorAnswer, hostlink::Fault::GarbledReply,
    hostlink::Fault::LateReplyDiscarded, hostlink::Fault::LateReplyTaken};

/// One line of the command table.
struct Row {
  double t = 0;
  std::string key, command;
  long requests = 0, faults = 0;
  bool interrupted = false, endsSession = false;
  std::optional<double> end;
};

std::string Plural(long n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string Outcome(const Row& r) {
  if (r.endsSession) return "ends the session";
  std::string outcome = r.interrupted ? "interrupted by Esc" : (r.end ? "done" : "not ended");
  if (r.requests > 0) outcome += ", " + Plural(r.requests, "request");
  if (r.faults > 0) outcome += ", " + Plural(r.faults, "fault");
  return outcome;
}

/// The widths of the command table's text columns: at least the usual ones,
/// wider where a row needs it, so the durations stay in one column.
struct Columns {
  std::size_t key = 9, command = 24, outcome = 38;
};

Columns ColumnsFor(const std::vector<Row>& rows) {
  Columns c;
  for (const Row& r : rows) {
    c.key = std::max(c.key, r.key.size());
    c.command = std::max(c.command, r.command.size());
    c.outcome = std::max(c.outcome, Outcome(r).size());
  }
  return c;
}

std::string PadRight(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string RowText(const Row& r, const Columns& c) {
  std::string duration;
  if (r.end && !r.endsSession) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", *r.end - r.t);
    duration = text;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%9.3f", r.t);
  std::string text = std::string(time) + "  " + PadRight(r.key, c.key) + " " + PadRight(r.command, c.command) + " " +
                     PadRight(Outcome(r), c.outcome) + " " +
                     std::string(duration.size() < 10 ? 10 - duration.size() : 0, ' ') + duration;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + "\n";
}

std::string Field(std::string_view name, std::string_view value, std::size_t width = 17) {
  std::string line = "  " + std::string(name);
  line.resize(std::max(line.size() + 1, width), ' ');
  return line + std::string(value) + "\n";
}

}  // namespace

std::string ServiceReport(std::string_view logText) {
  std::string version, date, user, host, operatorName, serial, port, notice, comport, link;
  std::string configuration, notRead, end, lineLost;
  std::vector<Row> rows;
  std::optional<Row> open;
  std::array<long, kFaults.size()> faultCounts{};
  long readings = 0, unreadable = 0;

  auto close = [&](double t) {
    if (!open) return;
    if (!open->end) open->end = t;
    rows.push_back(*open);
    open.reset();
  };

  while (!logText.empty()) {
    const std::size_t newline = logText.find('\n');
    const std::string_view text = logText.substr(0, newline);
    logText.remove_prefix(newline == std::string_view::npos ? logText.size() : newline + 1);
    if (text.empty()) continue;
    const std::optional<JsonObject> parsed = ParseJsonLine(text);
    if (!parsed) {
      ++unreadable;
      continue;
    }
    const JsonObject& o = *parsed;
    const double t = NumberOf(o, "t");
    const std::string event = TextOf(o, "event");
    const std::string detail = TextOf(o, "detail");
    if (o.count("request") != 0 && event.empty()) {
      if (open) ++open->requests;
      else ++readings;
    } else if (event == "requests") {
      const auto count = static_cast<long>(NumberOf(o, "count"));
      if (open) open->requests += count;
      else readings += count;
    } else if (event == "start") {
      version = TextOf(o, "version");
      date = TextOf(o, "time");
      user = TextOf(o, "user");
      host = TextOf(o, "host");
      open = Row{t, "-", "start-up", 0, 0, false, false, std::nullopt};
    } else if (event == "notice") {
      notice = detail;
    } else if (event == "port") {
      port = detail;
    } else if (event == "operator") {
      operatorName = detail;
    } else if (event == "open comport") {
      comport = detail;
    } else if (event == "link") {
      link = detail;
    } else if (event == "line lost") {
      lineLost = detail;
    } else if (event == "configuration") {
      const std::string word = TextOf(o, "word");
      if (!configuration.empty()) configuration += ", ";
      configuration += word + " " + TextOf(o, "value");
      if (!FlagOf(o, "read")) notRead += (notRead.empty() ? "" : ", ") + word;
      if (word == "S-Nbr") serial = TextOf(o, "value");
    } else if (event == "key") {
      close(t);
      open = Row{t, TextOf(o, "key"), TextOf(o, "command"), 0, 0, false, false, std::nullopt};
      if (open->command.empty()) open->command = "(none: beep)";
    } else if (event == "done") {
      if (open) open->end = t;
      close(t);
    } else if (event == "esc") {
      if (open && open->key == "Esc") {
        open->endsSession = true;
        close(t);
      } else if (open) {
        open->interrupted = true;
      }
    } else if (event == "exit steps") {
      close(t);
      open = Row{t, "-", "exit steps", 0, 0, false, false, std::nullopt};
    } else if (event == "fault") {
      for (std::size_t k = 0; k < kFaults.size(); ++k) {
        if (detail == hostlink::FaultName(kFaults[k])) ++faultCounts[k];
      }
      if (open) ++open->faults;
    } else if (event == "end") {
      close(t);
      end = detail + ", exit status " + TextOf(o, "status");
    }
  }
  if (open) rows.push_back(*open);

  std::string report = "Service report, carousel-service " + version + "\n\n";
  report += Field("Date", date);
  report += Field("Operator", operatorName);
  report += Field("Serial number", serial);
  report += Field("Port", port);
  report += Field("User", user + (host.empty() ? "" : " on " + host));
  report += Field("Notice", notice);
  report += Field("Open Comport", comport);
  report += Field("Link", link);
  if (!lineLost.empty()) report += Field("Line lost", "at " + lineLost);
  report += Field("Configuration", configuration);
  report += Field("Not read", configuration.empty() ? "" : (notRead.empty() ? "none" : notRead));
  report += "\nCommands\n";
  const Columns columns = ColumnsFor(rows);
  for (const Row& r : rows) report += RowText(r, columns);
  report += Field("Live readings", Plural(readings, "request"));
  report += "\nFaults\n";
  for (std::size_t k = 0; k < kFaults.size(); ++k) {
    report += Field(hostlink::FaultName(kFaults[k]), std::to_string(faultCounts[k]), 24);
  }
  report += "\n" + Field("End", end.empty() ? "not recorded (the program was stopped)" : end);
  if (unreadable > 0) report += Field("Unreadable", Plural(unreadable, "line"));
  return report;
}

}  // namespace servicelog
