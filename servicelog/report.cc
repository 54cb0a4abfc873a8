#include "servicelog/report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "servicelog/safe_text.h"

namespace servicelog {

namespace {

// The configuration words as the header screen names them.
struct WordName {
  std::string_view word, name;
};
constexpr WordName kWordNames[] = {
    {"Levels", "cassette levels"},      {"CarPos", "carousel positions"}, {"S-Nbr", "serial number"},
    {"zOfs", "lift z-offset"},          {"dzPlc", "lift cassette dz"},    {"zPth", "cassette pitch"},
    {"zXfer", "transfer station z"},    {"dzXfer", "transfer station dz"},
};

std::string WordInWords(std::string_view word) {
  for (const WordName& w : kWordNames) {
    if (w.word == word) return std::string(w.name);
  }
  return std::string(word);
}

struct ReasonName {
  std::string_view reason, words;
};
constexpr ReasonName kReasons[] = {
    {"Esc", "Esc at the menu"},
    {"signal", "an end signal (the program was told to end)"},
    {"end of input", "the end of the keyboard's input"},
    {"notice refused", "the safety notice was not accepted"},
    {"invalid port number", "the port number typed was not a number"},
    {"no link", "no link to the controller"},
};

std::string ReasonInWords(std::string_view reason) {
  for (const ReasonName& r : kReasons) {
    if (r.reason == reason) return std::string(r.words);
  }
  return std::string(reason);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Plural(int64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string OutcomeOf(const CommandRecord& c) {
  std::string text(OutcomeText(c.outcome));
  if (c.outcome == Outcome::Failed && !c.failure.empty()) text += ": " + c.failure;
  return text;
}

std::optional<double> DurationOf(const CommandRecord& c) {
  if (!c.end || c.outcome == Outcome::EndsSession) return std::nullopt;
  return *c.end - c.t;
}

std::string TestName(std::string_view test) {
  if (test == "turn") return "Turn Test";
  if (test == "shovel") return "Shovel Test";
  if (test == "swap") return "Swap Test";
  return std::string(test);
}

/// What else the row tells: a lift move's target and its ready time, a test's cycles.
std::string DetailsOf(const CommandRecord& c) {
  std::string details;
  if (c.liftTarget) {
    details = "lift to " + std::to_string(*c.liftTarget);
    if (c.liftReadyAfter) details += ", ready after " + Seconds(*c.liftReadyAfter);
  }
  if (!c.test.empty()) {
    if (!details.empty()) details += "; ";
    details += Plural(c.cycles.cycles, "cycle");
  }
  if (c.lineLost) {
    if (!details.empty()) details += "; ";
    details += "the line was lost";
  }
  return details;
}

struct Clock {
  std::optional<WallTime> start;
  std::string Time(double t) const { return start ? WallClockText(*start, t, true) : Number(t); }
  std::string Iso(double t) const { return start ? WallClockText(*start, t, false) : std::string(); }
  /// "2026-12-12 17:50:08 +01:00"
  std::string Readable(double t) const {
    if (!start) return {};
    std::string iso = WallClockText(*start, t, false);
    iso[10] = ' ';
    return iso.substr(0, 19) + " " + iso.substr(19);
  }
};

double EndOf(const SessionRecord& r) { return r.endT.value_or(r.lastT.value_or(0)); }

std::string ShovelText(int64_t shovel) { return shovel == 0 ? "in" : "out"; }

// ---- text ----

std::string Field(std::string_view name, std::string_view value) {
  std::string line = "  " + std::string(name);
  line.resize(std::max<std::size_t>(line.size() + 1, 17), ' ');
  return line + TerminalSafe(value) + "\n";
}

std::string PadRight(std::string text, std::size_t width) {
  // Counted in characters: UTF-8 continuation bytes take no column.
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string CommandsTable(const SessionRecord& r, const Clock& clock) {
  struct Cells {
    std::string time, key, command, outcome, duration, requests, faults, details;
  };
  std::vector<Cells> rows;
  rows.push_back({"Time", "Key", "Command", "Outcome", "Duration", "Requests", "Faults", "Details"});
  for (const CommandRecord& c : r.commands) {
    const std::optional<double> duration = DurationOf(c);
    const bool counted = c.outcome != Outcome::EndsSession;
    rows.push_back({clock.Time(c.t), TerminalSafe(KeyInWords(c.key)), TerminalSafe(c.command),
                    TerminalSafe(OutcomeOf(c)), duration ? Seconds(*duration) : "",
                    counted ? std::to_string(c.requests) : "", counted ? std::to_string(c.faults) : "",
                    TerminalSafe(DetailsOf(c))});
  }
  std::array<std::size_t, 8> w{};
  for (const Cells& c : rows) {
    const std::array<const std::string*, 8> cells{&c.time, &c.key, &c.command, &c.outcome,
                                                  &c.duration, &c.requests, &c.faults, &c.details};
    for (std::size_t i = 0; i < cells.size(); ++i) w[i] = std::max(w[i], Columns(*cells[i]));
  }
  std::string table;
  for (const Cells& c : rows) {
    table += TrimRight("  " + PadRight(c.time, w[0]) + "  " + PadRight(c.key, w[1]) + "  " + PadRight(c.command, w[2]) +
                       "  " + PadRight(c.outcome, w[3]) + "  " + PadLeft(c.duration, w[4]) + "  " +
                       PadLeft(c.requests, w[5]) + "  " + PadLeft(c.faults, w[6]) + "  " + c.details) +
             "\n";
  }
  if (r.commandsLeftOut > 0) table += "  ... and " + Plural(r.commandsLeftOut, "command") + " more, not listed\n";
  return table;
}

std::string CyclesTable(const SessionRecord& r, const Clock& clock) {
  std::string table;
  bool any = false;
  for (const CommandRecord& c : r.commands) {
    if (c.test.empty()) continue;
    if (!any) {
      table += "  Time      Test         Cycles  Shortest     Mean  Longest  Stopped\n";
      any = true;
    }
    char line[160];
    const std::string stopped = c.stoppedBy == "Esc" ? "by Esc" : c.stoppedBy == "key" ? "by a key" : "not ended";
    if (c.cycles.cycles > 0) {
      std::snprintf(line, sizeof line, "  %-8s  %-11s  %6lld  %8.3f  %7.3f  %7.3f  %s\n", clock.Time(c.t).c_str(),
                    TestName(c.test).c_str(), static_cast<long long>(c.cycles.cycles), c.cycles.shortest,
                    c.cycles.Mean(), c.cycles.longest, stopped.c_str());
    } else {
      std::snprintf(line, sizeof line, "  %-8s  %-11s  %6d  %8s  %7s  %7s  %s\n", clock.Time(c.t).c_str(),
                    TestName(c.test).c_str(), 0, "-", "-", "-", stopped.c_str());
    }
    table += line;
  }
  if (any) table += "  (times in seconds; a cycle runs from one drive out to the next)\n";
  else table += "  none\n";
  return table;
}

std::string ConfigurationText(const SessionRecord& r) {
  std::string text;
  for (const SessionRecord::Word& w : r.configuration) {
    if (!text.empty()) text += ", ";
    text += WordInWords(w.word) + " " + std::to_string(w.value);
  }
  return text;
}

std::string NotReadText(const SessionRecord& r) {
  std::string text;
  for (const SessionRecord::Word& w : r.configuration) {
    if (w.read) continue;
    if (!text.empty()) text += ", ";
    text += WordInWords(w.word);
  }
  return text.empty() ? "none" : text + " (listed as 0)";
}

std::string PortText(const SessionRecord& r) {
  std::string text = r.port;
  if (r.comportStatus) {
    text += *r.comportStatus == 0 ? ": opened" : ": could not be opened (error " + std::to_string(*r.comportStatus) + ")";
  }
  return text;
}

std::string ControllerText(const SessionRecord& r) {
  if (!r.linkUp) return "not reached";
  return *r.linkUp ? "answered the communication request" : "did not answer: no link";
}

std::string StartUpText(const SessionRecord& r) {
  for (const CommandRecord& c : r.commands) {
    if (c.key == "-" && c.command == "start-up" && c.end) {
      return Seconds(*c.end - c.t) + ", from opening the port to the menu";
    }
  }
  return "not recorded";
}

std::string EndReasonText(const SessionRecord& r) {
  if (r.endReason == "signal" && !r.endSignal.empty()) {
    return "an end signal, " + r.endSignal + " (the program was told to end)";
  }
  if (!r.endReason.empty()) return ReasonInWords(r.endReason);
  if (r.logFull) return "not recorded: the log could not be written to the end";
  // The reader cannot tell a log whose program was stopped from one being written now.
  return "not recorded: the program was stopped before its end, or is still running";
}

std::string LossesText(const SessionRecord& r, const Clock& clock) {
  if (r.lineLosses.empty()) return "none";
  std::string text;
  for (const LineLoss& loss : r.lineLosses) {
    if (!text.empty()) text += "; ";
    text += clock.Time(loss.t) + " " + loss.detail;
  }
  if (r.lineLossesLeftOut > 0) text += "; and " + std::to_string(r.lineLossesLeftOut) + " more";
  return text;
}

std::string TextReport(const SessionRecord& r, std::string_view file) {
  const Clock clock{ParseIsoTime(r.startIso)};
  std::string out = "Service report, carousel-service " + TerminalSafe(r.version) + "\n";
  out += Field("Log", file);
  out += "\nVisit\n";
  out += Field("Device", r.serial ? "serial number " + std::to_string(*r.serial) : "serial number not read");
  out += Field("Configuration", r.configuration.empty() ? "not read" : ConfigurationText(r));
  if (!r.configuration.empty()) out += Field("Not read", NotReadText(r));
  out += Field("Operator", r.operatorName);
  if (!r.ticket.empty()) out += Field("Ticket", r.ticket);
  if (!r.site.empty()) out += Field("Site", r.site);
  out += Field("User", r.user + (r.host.empty() ? "" : " on " + r.host));
  out += Field("Start", clock.start ? clock.Readable(0) : r.startIso);
  out += Field("End", clock.Readable(EndOf(r)) + (r.endT ? "" : " (the last line written)"));
  out += Field("Safety notice", r.notice.empty() ? "not answered" : r.notice);
  out += Field("Port", PortText(r));
  out += Field("Controller", ControllerText(r));
  out += Field("Start-up", StartUpText(r));
  out += "\nCommands\n";
  out += CommandsTable(r, clock);
  out += Field("At the menu", Plural(r.menuRequests, "request") + " for the live values");
  out += "\nTest cycles\n";
  out += CyclesTable(r, clock);
  out += "\nThe end\n";
  if (r.readings) {
    out += Field("Lift", std::to_string((*r.readings)[0]));
    out += Field("Turn", std::to_string((*r.readings)[1]));
    out += Field("Shovel", ShovelText((*r.readings)[2]));
  } else {
    out += Field("Readings", "none shown");
  }
  out += Field("Reason", EndReasonText(r));
  out += Field("Exit status", r.exitStatus ? std::to_string(*r.exitStatus) : "not recorded");
  out += Field("Line losses", LossesText(r, clock));
  out += "\nSummary\n";
  out += Field("Faults", SummaryText(r));
  out += Field("Log", LogCheckText(r));
  if (r.unreadableLines > 0) out += Field("Unreadable", Plural(r.unreadableLines, "line") + ", left out");
  return out;
}

// ---- JSON ----

class Json {
 public:
  Json& Open(char bracket) {
    Comma();
    out_.push_back(bracket);
    first_ = true;
    return *this;
  }
  Json& Close(char bracket) {
    out_.push_back(bracket);
    first_ = false;
    return *this;
  }
  Json& Key(std::string_view name) {
    Comma();
    AppendJsonText(out_, name);
    out_.push_back(':');
    first_ = true;  // the value follows without a comma
    return *this;
  }
  Json& Text(std::string_view value) {
    Comma();
    AppendJsonText(out_, value);
    return *this;
  }
  Json& Whole(int64_t value) {
    Comma();
    out_ += std::to_string(value);
    return *this;
  }
  Json& Real(double value) {
    Comma();
    out_ += Number(value);
    return *this;
  }
  Json& Flag(bool value) {
    Comma();
    out_ += value ? "true" : "false";
    return *this;
  }
  Json& Null() {
    Comma();
    out_ += "null";
    return *this;
  }
  template <typename T>
  Json& Maybe(const std::optional<T>& value) {
    if (!value) return Null();
    if constexpr (std::is_same_v<T, double>) return Real(*value);
    else if constexpr (std::is_same_v<T, bool>) return Flag(*value);
    else return Whole(*value);
  }
  Json& TextOrNull(const std::string& value) { return value.empty() ? Null() : Text(value); }
  std::string Done() { return out_ + "\n"; }

 private:
  void Comma() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  std::string out_;
  bool first_ = true;
};

std::string ChainStateName(const SessionRecord& r) {
  switch (r.chain.state) {
    case ChainVerdict::State::Empty: return "empty";
    case ChainVerdict::State::NotChained: return "not chained";
    case ChainVerdict::State::Intact: return "intact";
    case ChainVerdict::State::Changed: return "changed";
    case ChainVerdict::State::Removed: return "removed";
    case ChainVerdict::State::Inserted: return "inserted";
    case ChainVerdict::State::Moved: return "moved";
  }
  return "";
}

std::string JsonReport(const SessionRecord& r, std::string_view file) {
  const Clock clock{ParseIsoTime(r.startIso)};
  Json j;
  j.Open('{');
  j.Key("report").Text("service report");
  j.Key("version").Text(r.version);
  j.Key("file").Text(file);
  j.Key("visit").Open('{');
  j.Key("serialNumber").Maybe(r.serial);
  j.Key("configuration").Open('[');
  for (const SessionRecord::Word& w : r.configuration) {
    j.Open('{').Key("word").Text(w.word).Key("name").Text(WordInWords(w.word)).Key("value").Whole(w.value);
    j.Key("read").Flag(w.read).Close('}');
  }
  j.Close(']');
  j.Key("operator").Text(r.operatorName);
  j.Key("ticket").TextOrNull(r.ticket);
  j.Key("site").TextOrNull(r.site);
  j.Key("user").Text(r.user);
  j.Key("host").Text(r.host);
  j.Key("start").Text(clock.start ? clock.Iso(0) : r.startIso);
  j.Key("end").Text(clock.Iso(EndOf(r)));
  j.Key("endRecorded").Flag(r.endT.has_value());
  j.Key("notice").TextOrNull(r.notice);
  j.Key("port").TextOrNull(r.port);
  j.Key("portNumber").Maybe(r.portNumber);
  j.Key("device").TextOrNull(r.device);
  j.Key("portOpenStatus").Maybe(r.comportStatus);
  j.Key("linkUp").Maybe(r.linkUp);
  std::optional<double> startUp;
  for (const CommandRecord& c : r.commands) {
    if (c.key == "-" && c.command == "start-up" && c.end) startUp = *c.end - c.t;
  }
  j.Key("startUpSeconds").Maybe(startUp);
  j.Close('}');
  j.Key("commands").Open('[');
  for (const CommandRecord& c : r.commands) {
    j.Open('{');
    j.Key("time").Text(clock.Iso(c.t)).Key("t").Real(c.t);
    j.Key("key").Text(c.key).Key("keyInWords").Text(KeyInWords(c.key)).Key("command").Text(c.command);
    j.Key("outcome").Text(OutcomeText(c.outcome)).Key("failure").TextOrNull(c.failure);
    j.Key("seconds").Maybe(DurationOf(c));
    j.Key("requests").Whole(c.requests).Key("faults").Whole(c.faults);
    j.Key("liftTarget").Maybe(c.liftTarget).Key("liftReadySeconds").Maybe(c.liftReadyAfter);
    j.Key("test").TextOrNull(c.test).Key("cycles").Whole(c.cycles.cycles);
    j.Key("lineLost").Flag(c.lineLost);
    j.Close('}');
  }
  j.Close(']');
  j.Key("commandsLeftOut").Whole(r.commandsLeftOut);
  j.Key("menuRequests").Whole(r.menuRequests);
  j.Key("testCycles").Open('[');
  for (const CommandRecord& c : r.commands) {
    if (c.test.empty()) continue;
    j.Open('{').Key("time").Text(clock.Iso(c.t)).Key("test").Text(TestName(c.test)).Key("cycles").Whole(c.cycles.cycles);
    const bool any = c.cycles.cycles > 0;
    j.Key("shortestSeconds").Maybe(any ? std::optional<double>(c.cycles.shortest) : std::nullopt);
    j.Key("meanSeconds").Maybe(any ? std::optional<double>(c.cycles.Mean()) : std::nullopt);
    j.Key("longestSeconds").Maybe(any ? std::optional<double>(c.cycles.longest) : std::nullopt);
    j.Key("stoppedBy").TextOrNull(c.stoppedBy).Close('}');
  }
  j.Close(']');
  j.Key("end").Open('{');
  j.Key("lift").Maybe(r.readings ? std::optional<int64_t>((*r.readings)[0]) : std::nullopt);
  j.Key("turn").Maybe(r.readings ? std::optional<int64_t>((*r.readings)[1]) : std::nullopt);
  if (r.readings) j.Key("shovel").Text(ShovelText((*r.readings)[2]));
  else j.Key("shovel").Null();
  j.Key("reason").TextOrNull(r.endReason).Key("reasonInWords").Text(EndReasonText(r));
  j.Key("exitStatus").Maybe(r.exitStatus);
  j.Key("lineLosses").Open('[');
  for (const LineLoss& loss : r.lineLosses) {
    j.Open('{').Key("time").Text(clock.Iso(loss.t)).Key("detail").Text(loss.detail).Close('}');
  }
  j.Close(']');
  j.Key("logFull").Flag(r.logFull);
  j.Close('}');
  j.Key("summary").Open('{');
  j.Key("clean").Flag(r.FaultTotal() == 0 && r.lineLosses.empty());
  j.Key("faults").Open('{');
  for (std::size_t k = 0; k < kFaultKinds.size(); ++k) j.Key(kFaultKinds[k]).Whole(r.faults[k]);
  j.Close('}');
  j.Key("lineLosses").Whole(static_cast<int64_t>(r.lineLosses.size()) + r.lineLossesLeftOut);
  j.Key("text").Text(SummaryText(r));
  j.Close('}');
  j.Key("log").Open('{');
  j.Key("chain").Text(ChainStateName(r)).Key("intact").Flag(LogIntact(r));
  j.Key("line").Maybe(r.chain.line > 0 ? std::optional<int64_t>(static_cast<int64_t>(r.chain.line)) : std::nullopt);
  j.Key("intactLines").Whole(static_cast<int64_t>(r.chain.intactLines));
  j.Key("lastHash").TextOrNull(r.chain.lastHash);
  j.Key("complete").Flag(r.endT.has_value() && !r.logFull && !r.cutShort);
  j.Key("text").Text(LogCheckText(r));
  j.Key("lines").Whole(r.lines).Key("unreadableLines").Whole(r.unreadableLines);
  j.Close('}');
  j.Close('}');
  return j.Done();
}

// ---- CSV ----

std::string CsvReport(const SessionRecord& r) {
  const Clock clock{ParseIsoTime(r.startIso)};
  std::string out =
      "time,t,key,command,outcome,failure,seconds,requests,faults,lift_target,lift_ready_seconds,test,cycles,"
      "cycle_shortest_seconds,cycle_mean_seconds,cycle_longest_seconds,stopped_by\n";
  for (const CommandRecord& c : r.commands) {
    const std::optional<double> duration = DurationOf(c);
    const bool cycles = c.cycles.cycles > 0;
    out += CsvCell(clock.Iso(c.t)) + "," + Number(c.t) + "," + CsvCell(c.key) + "," + CsvCell(c.command) + "," +
           CsvCell(OutcomeText(c.outcome)) + "," + CsvCell(c.failure) + "," + (duration ? Number(*duration) : "") + "," +
           std::to_string(c.requests) + "," + std::to_string(c.faults) + "," +
           (c.liftTarget ? std::to_string(*c.liftTarget) : "") + "," +
           (c.liftReadyAfter ? Number(*c.liftReadyAfter) : "") + "," + CsvCell(c.test) + "," +
           (c.test.empty() ? "" : std::to_string(c.cycles.cycles)) + "," + (cycles ? Number(c.cycles.shortest) : "") +
           "," + (cycles ? Number(c.cycles.Mean()) : "") + "," + (cycles ? Number(c.cycles.longest) : "") + "," +
           CsvCell(c.stoppedBy) + "\n";
  }
  return out;
}

}  // namespace

std::optional<ReportFormat> ReportFormatNamed(std::string_view name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "json") return ReportFormat::Json;
  if (name == "csv") return ReportFormat::Csv;
  return std::nullopt;
}

std::string KeyInWords(std::string_view key) {
  if (key == "-") return "-";
  if (key.size() > 1 && key[0] == '#') {
    int code = -1;
    if (key.size() <= 4 && key.find_first_not_of("0123456789", 1) == std::string_view::npos) {
      code = std::stoi(std::string(key.substr(1)));
    }
    switch (code) {
      case 8: return "Backspace";
      case 9: return "Tab";
      case 13: return "Enter";
      case 32: return "Space";
      case 127: return "Delete";
      default: break;
    }
    if (code > 0 && code < 32) return "Ctrl+" + std::string(1, static_cast<char>('A' + code - 1));
    if (code >= 128 && code < 256) return "character " + std::to_string(code);
  }
  if (key.rfind("scan ", 0) == 0) return "a key with scan code " + std::string(key.substr(5));
  return std::string(key);
}

bool LogIntact(const SessionRecord& r) { return r.chain.state == ChainVerdict::State::Intact; }

std::string LogCheckText(const SessionRecord& r) {
  const ChainVerdict& v = r.chain;
  if (v.state != ChainVerdict::State::Intact) {
    if (v.state == ChainVerdict::State::Changed || v.state == ChainVerdict::State::Removed ||
        v.state == ChainVerdict::State::Inserted || v.state == ChainVerdict::State::Moved) {
      return "ALTERED after it was written: " + VerdictText(v);
    }
    return VerdictText(v);
  }
  const std::string lines = Plural(static_cast<int64_t>(v.intactLines), "line");
  if (r.logFull) {
    return "intact, but incomplete: it could not be written to the end (" + r.logFullDetail + "); " + lines +
           " chained";
  }
  if (!r.endT) {
    return "intact up to line " + std::to_string(v.intactLines) +
           ", where it stops without the session's end (the program was stopped, or is still running)";
  }
  return "intact: " + lines + " chained from the start to the session's end";
}

std::string SummaryText(const SessionRecord& r) {
  const int64_t losses = static_cast<int64_t>(r.lineLosses.size()) + r.lineLossesLeftOut;
  if (r.FaultTotal() == 0 && losses == 0) return "clean";
  std::string text;
  if (r.FaultTotal() > 0) {
    text = Plural(r.FaultTotal(), "fault") + " (";
    bool first = true;
    for (std::size_t k = 0; k < kFaultKinds.size(); ++k) {
      if (r.faults[k] == 0) continue;
      text += (first ? "" : ", ") + std::to_string(r.faults[k]) + " " + std::string(kFaultKinds[k]);
      first = false;
    }
    text += ")";
  }
  if (losses > 0) text += (text.empty() ? "" : ", ") + std::to_string(losses) + (losses == 1 ? " line loss" : " line losses");
  return text;
}

std::string FormatReport(const SessionRecord& record, std::string_view file, ReportFormat format) {
  switch (format) {
    case ReportFormat::Text: return TextReport(record, file);
    case ReportFormat::Json: return JsonReport(record, file);
    case ReportFormat::Csv: return CsvReport(record);
  }
  return {};
}

SessionRecord RecordOfText(std::string_view logText) {
  RecordBuilder builder;
  LineSplitter splitter([&builder](const LogLine& line) { builder.Line(line); }, true);
  splitter.Add(logText);
  splitter.Finish();
  return builder.Finish();
}

std::string ServiceReport(std::string_view logText, ReportFormat format) {
  return FormatReport(RecordOfText(logText), "", format);
}

}  // namespace servicelog
