/*
 * Turns a parsed service log (SessionRecord) into a report in one of four formats: text, JSON, CSV
 * or HTML. Text and HTML both start from PartsOf, which gathers the log's state, the run's fields,
 * the commands and test-cycle tables, the end and the summary as named fields and tables;
 * TextReport lays those out in columns. JSON and CSV read the record directly and use the same
 * helpers (OutcomeName, DurationOf, MedianCycle, StateOf), so all four formats agree on outcomes,
 * durations and the log's state. Every format puts the log's state first, before anything the log
 * holds. ServiceReport runs the whole path from log text, through RecordOfText, to the report.
 */
#include "servicelog/report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "servicelog/json_document.h"
#include "servicelog/log_state.h"
#include "servicelog/report_parts.h"
#include "servicelog/safe_text.h"
#include "session/check.h"

namespace servicelog {

namespace {

/// The version of the report's JSON document (JsonDocument).
constexpr int kReportFormatVersion = 1;

// The configuration words as the header screen names them.
struct WordName {
  // A configuration word as it appears in the log, and the words the report uses for it.
  std::string_view word, name;
};
// Looked up by WordInWords; a word not listed here is shown as it stands.
constexpr WordName kWordNames[] = {
    {"Levels", "cassette levels"},      {"CarPos", "carousel positions"}, {"S-Nbr", "serial number"},
    {"zOfs", "lift z-offset"},          {"dzPlc", "lift cassette dz"},    {"zPth", "cassette pitch"},
    {"zXfer", "transfer station z"},    {"dzXfer", "transfer station dz"},
};

// A recorded end reason and the sentence the report uses for it.
struct ReasonName {
  std::string_view reason, words;
};
// Searched in order by ReasonInWords; an end reason not listed is shown unchanged.
constexpr ReasonName kReasons[] = {
    {"Esc", "Esc at the menu"},
    {"signal", "an end signal (the program was told to end)"},
    {"end of input", "the end of the keyboard's input"},
    {"notice refused", "the safety notice was not accepted"},
    {"invalid port number", "the port number typed was not a number"},
    {"no link", "no link to the controller"},
    {"check", "the check's end"},
};

// Gives the end reason in words, checked against kReasons in order. For example, a visit that
// ended for "no link" reads "no link to the controller", while a check stopped by Esc stays plain
// "Esc".
std::string ReasonInWords(const SessionRecord& r) {
  // A check stopped by Esc ends for "Esc", but not at a menu.
  if (r.kind == RecordKind::Check && r.endReason == "Esc") return "Esc";
  for (const ReasonName& reason : kReasons) {
    if (reason.reason == r.endReason) return std::string(reason.words);
  }
  return r.endReason;
}

// Three decimals and a unit: 1.5 becomes "1.500 s".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// Three decimals, no unit; used wherever a column heading or field name already gives the unit.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Adds an "s" for any count other than one: Plural(1, "cycle") is "1 cycle", while 0 and 2 give "0
// cycles" and "2 cycles".
std::string Plural(int64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Only a check record counts; visits and sessions that ended before the menu do not.
bool IsCheck(const SessionRecord& r) { return r.kind == RecordKind::Check; }

/// A check's result by its exit status; "" when it did not record one.
std::string_view CheckResultOf(const SessionRecord& r) {
  // Empty when there is no exit status, so callers can test with empty() before using the name.
  return r.exitStatus ? session::CheckResultName(static_cast<int>(*r.exitStatus)) : std::string_view();
}

/// The outcome's name; a check's one row ends as the check did.
std::string OutcomeName(const SessionRecord& r, const CommandRecord& c) {
  // Only the check's own row (key "-", command "check") takes the check's result, and only when a
  // result name exists; every other row keeps its recorded outcome.
  if (IsCheck(r) && c.key == "-" && c.command == "check" && !CheckResultOf(r).empty()) {
    return std::string(CheckResultOf(r));
  }
  return std::string(OutcomeText(c.outcome));
}

/// The outcome in words, with what failed.
std::string OutcomeOf(const SessionRecord& r, const CommandRecord& c) {
  // Only a failed row gets its failure text appended, after a colon.
  std::string text = OutcomeName(r, c);
  if (c.outcome == Outcome::Failed && !c.failure.empty()) text += ": " + c.failure;
  return text;
}

// The seconds from the command's start to its end. An unended row has none, and so does a row that
// ends the session, since that row's end is the end of the run. Example: t 10.0 and end 12.25 give
// 2.25.
std::optional<double> DurationOf(const CommandRecord& c) {
  if (!c.end || c.outcome == Outcome::EndsSession) return std::nullopt;
  return *c.end - c.t;
}

// The three known tests get display names; any other test name is shown as recorded.
std::string TestName(std::string_view test) {
  if (test == "turn") return "Turn Test";
  if (test == "shovel") return "Shovel Test";
  if (test == "swap") return "Swap Test";
  return std::string(test);
}

/// The median of a run's timed cycles; none when none was timed.
std::optional<double> MedianCycle(const CommandRecord& c) {
  // No median when the run has no timed cycles. The times are copied first so the record's own
  // list is left as it is.
  if (c.cycleTimes.empty()) return std::nullopt;
  std::vector<double> times = c.cycleTimes;
  return MedianOf(times);
}

/// What else the row tells: a lift move's target and its ready time, a test's cycles.
std::string DetailsOf(const CommandRecord& c) {
  // Parts are joined with "; " only when something comes before them. A lift move with target 3
  // and ready time 0.8 on a test row with 5 logged cycles reads "lift to 3, ready after 0.800 s; 5
  // cycles".
  std::string details;
  if (c.liftTarget) {
    details = "lift to " + std::to_string(*c.liftTarget);
    if (c.liftReadyAfter) details += ", ready after " + Seconds(*c.liftReadyAfter);
  }
  if (!c.test.empty()) {
    if (!details.empty()) details += "; ";
    details += Plural(c.cyclesLogged, "cycle");
  }
  if (c.lineLost) {
    if (!details.empty()) details += "; ";
    details += "the line was lost";
  }
  return details;
}

// Turns the seconds a line records after the start into wall-clock text when the start time could
// be parsed. Without a start, Time falls back to the bare seconds, while Iso and Readable give
// empty text.
struct Clock {
  std::optional<WallTime> start;
  // The third argument of WallClockText differs between Time and Iso, so the same offset can be
  // printed in two styles.
  std::string Time(double t) const { return start ? WallClockText(*start, t, true) : Number(t); }
  std::string Iso(double t) const { return start ? WallClockText(*start, t, false) : std::string(); }
  /// "2026-12-12 17:50:08 +01:00"
  std::string Readable(double t) const {
    if (!start) return {};
    // Readable rewrites the ISO text: the separator at index 10 becomes a blank, and a blank is
    // put in after the first 19 characters, between the time and its zone.
    std::string iso = WallClockText(*start, t, false);
    iso[10] = ' ';
    return iso.substr(0, 19) + " " + iso.substr(19);
  }
};

// The recorded end, or else the time of the last line read, or else 0 when the record has neither.
double EndOf(const SessionRecord& r) { return r.endT.value_or(r.lastT.value_or(0)); }

// Only 0 counts as "in"; any other reading is "out".
std::string ShovelText(int64_t shovel) { return shovel == 0 ? "in" : "out"; }

// The duration of the first ended start-up row with key "-"; none when no such row has an end.
std::optional<double> StartUpSeconds(const SessionRecord& r) {
  for (const CommandRecord& c : r.commands) {
    if (c.key == "-" && c.command == "start-up" && c.end) return *c.end - c.t;
  }
  return std::nullopt;
}

// The configuration words whose values were not read, kept in the order the configuration lists
// them.
std::vector<std::string> NotReadWords(const SessionRecord& r) {
  std::vector<std::string> words;
  for (const SessionRecord::Word& w : r.configuration) {
    if (!w.read) words.push_back(w.word);
  }
  return words;
}

// A check comes first, so a check is never headed "Visit" or "Session".
std::string_view Heading(const SessionRecord& r) {
  if (IsCheck(r)) return "Check";
  return r.IsVisit() ? "Visit" : "Session";
}

// ---- the parts ----

std::string StoppedText(const CommandRecord& c) {
  // "Esc" and "key" are named; any other value, empty included, reads "not ended".
  return c.stoppedBy == "Esc" ? "by Esc" : c.stoppedBy == "key" ? "by a key" : "not ended";
}

// One row per recorded command. Duration, requests and faults are numeric columns and are
// right-aligned by TextTable.
ReportTable CommandsTable(const SessionRecord& r, const Clock& clock) {
  ReportTable table;
  table.head = {"Time", "Key", "Command", "Outcome", "Duration", "Requests", "Faults", "Details"};
  table.numbers = {false, false, false, false, true, true, true, false};
  for (const CommandRecord& c : r.commands) {
    const std::optional<double> duration = DurationOf(c);
    // A row that ends the session leaves its requests and faults blank, just as it has no
    // duration.
    const bool counted = c.outcome != Outcome::EndsSession;
    table.rows.push_back({clock.Time(c.t), KeyInWords(c.key), c.command, OutcomeOf(r, c),
                          duration ? Seconds(*duration) : "", counted ? std::to_string(c.requests) : "",
                          counted ? std::to_string(c.faults) : "", DetailsOf(c)});
  }
  // Commands the record left out are counted in a note below the table rather than given as rows.
  if (r.commandsLeftOut > 0) table.notes.push_back("... and " + Plural(r.commandsLeftOut, "command") + " more, not listed");
  return table;
}

// One row per command that ran a test; rows of other commands are skipped.
ReportTable CyclesTable(const SessionRecord& r, const Clock& clock) {
  ReportTable table;
  table.head = {"Time", "Test", "Cycles", "Timed", "Shortest", "Median", "Mean", "Longest", "Stopped"};
  table.numbers = {false, false, true, true, true, true, true, true, false};
  // The first non-empty other state found among the rows; that one text explains the "*" on every
  // row that has an other state.
  std::string other;
  for (const CommandRecord& c : r.commands) {
    if (c.test.empty()) continue;
    const std::optional<double> median = MedianCycle(c);
    const std::string why = OtherStateOf(c);
    if (other.empty()) other = why;
    const bool timed = median.has_value();
    // With no timed cycle, Timed shows 0 and the four time columns show "-" instead of numbers.
    table.rows.push_back({clock.Time(c.t), TestName(c.test), std::to_string(c.cyclesLogged),
                          std::to_string(timed ? c.cycles.cycles : 0), timed ? Number(c.cycles.shortest) : "-",
                          timed ? Number(*median) : "-", timed ? Number(c.cycles.Mean()) : "-",
                          timed ? Number(c.cycles.longest) : "-", StoppedText(c) + (why.empty() ? "" : " *")});
  }
  // An empty table gets no notes, so TextReport can print "none" in its place.
  if (table.rows.empty()) return table;
  if (!other.empty()) table.notes.push_back("* " + other + ": not compared in the device's history");
  table.notes.push_back(
      "(times in seconds; a cycle runs from one drive out to the next, so the last one\n"
      "the log holds is timed only when another began after it)");
  return table;
}

// Every configuration word with its value in words, joined by ", "; unread words are included, so
// the field NotReadText adds says which of them are shown as 0.
std::string ConfigurationText(const SessionRecord& r) {
  std::string text;
  for (const SessionRecord::Word& w : r.configuration) {
    if (!text.empty()) text += ", ";
    text += WordInWords(w.word) + " " + std::to_string(w.value);
  }
  return text;
}

// "none" when every word was read; otherwise the unread words with a remark that they are listed
// as 0.
std::string NotReadText(const SessionRecord& r) {
  std::string text;
  for (const std::string& word : NotReadWords(r)) text += (text.empty() ? "" : ", ") + WordInWords(word);
  return text.empty() ? "none" : text + " (listed as 0)";
}

// The port's name, or "not chosen", followed by the open status when one was recorded. Status 0
// means opened, and any other status is quoted as an error number.
std::string PortText(const SessionRecord& r) {
  std::string text = r.port.empty() ? "not chosen" : r.port;
  if (r.comportStatus) {
    text += *r.comportStatus == 0 ? ": opened" : ": could not be opened (error " + std::to_string(*r.comportStatus) + ")";
  }
  return text;
}

// Three cases: no link state at all ("not reached"); a link; or no link, quoting the reply when a
// non-empty reply was recorded.
std::string ControllerText(const SessionRecord& r) {
  if (!r.linkUp) return "not reached";
  if (*r.linkUp) return "answered the communication request";
  return r.commReply && !r.commReply->empty() ? "did not answer \"CC\" but \"" + *r.commReply + "\": no link"
                                               : "did not answer: no link";
}

// Uses the first start-up row's duration, as found by StartUpSeconds.
std::string StartUpText(const SessionRecord& r) {
  const std::optional<double> seconds = StartUpSeconds(r);
  return seconds ? Seconds(*seconds) + ", from opening the port to the menu" : "not recorded";
}

// A signal with its name recorded is named. Otherwise a recorded reason is put in words; with no
// reason, a full log is reported first, then a log still being written, then the case the reader
// cannot tell apart.
std::string EndReasonText(const SessionRecord& r) {
  if (r.endReason == "signal" && !r.endSignal.empty()) {
    return "an end signal, " + r.endSignal + " (the program was told to end)";
  }
  if (!r.endReason.empty()) return ReasonInWords(r);
  if (r.logFull) return "not recorded: the log could not be written to the end";
  if (r.beingWritten) return "not yet: the program is still running";
  // The reader cannot tell a log whose program was stopped from a cut file.
  return "not recorded: the program was stopped before its end, or the file was cut";
}

// Each loss as its time and detail, joined by "; ", with a count of those the record left out.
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

// ---- text ----

std::string Field(const ReportField& field) {
  std::string line = "  " + field.name;
  line.resize(std::max<std::size_t>(line.size() + 1, 17), ' ');
  return line + TerminalSafe(field.value) + "\n";
}

std::string Fields(const std::vector<ReportField>& fields) {
  std::string text;
  for (const ReportField& field : fields) text += Field(field);
  return text;
}

std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  // Counts every byte except UTF-8 continuation bytes (those of the form 10xxxxxx). So "é", which
  // is two bytes, counts as one column.
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

std::string PadRight(std::string text, std::size_t width) {
  // Counted in characters: UTF-8 continuation bytes take no column.
  const std::size_t columns = Columns(text);
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

// Pads by byte count rather than Columns; it is used only for the numeric columns.
std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

/// A table in columns two blanks apart, each at least as wide as `widths`
/// says; the last column is not padded.
std::string TextTable(const ReportTable& table, std::vector<std::size_t> widths) {
  // The heading goes in as it stands; each data cell is passed through TerminalSafe before its
  // width is measured, so the widths match the text that is printed.
  std::vector<std::vector<std::string>> rows = {table.head};
  for (const std::vector<std::string>& row : table.rows) {
    std::vector<std::string> safe;
    for (const std::string& cell : row) safe.push_back(TerminalSafe(cell));
    rows.push_back(std::move(safe));
  }
  // Gives one minimum width per heading, with 0 for each column the caller gave no width for; each
  // width then grows to the widest cell in that column.
  widths.resize(table.head.size());
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Columns(row[i]));
  }
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const bool last = i + 1 == row.size();
      // Numeric columns are right-aligned and all others left-aligned; the last cell is not
      // padded, and TrimRight then removes the blanks an empty last cell would leave.
      line += "  " + (last ? row[i] : table.numbers[i] ? PadLeft(row[i], widths[i]) : PadRight(row[i], widths[i]));
    }
    text += TrimRight(line) + "\n";
  }
  for (const std::string& note : table.notes) {
    // A note is printed one line per '\n'-separated piece, each piece indented and made
    // terminal-safe. The loop stops once the end of the note has been passed.
    for (std::size_t at = 0; at <= note.size();) {
      const std::size_t end = std::min(note.find('\n', at), note.size());
      text += "  " + TerminalSafe(note.substr(at, end - at)) + "\n";
      at = end + 1;
    }
  }
  return text;
}

// Sections come in a fixed order: the title and log state, the run, then Commands and Test cycles
// (for anything but a check), then the end and the summary.
std::string TextReport(const ReportParts& parts) {
  std::string out = parts.title + "\n" + Fields(parts.log);
  out += "\n" + parts.heading + "\n" + Fields(parts.run);
  if (!parts.check) {
    out += "\nCommands\n" + TextTable(parts.commands, {}) + Field(parts.atTheMenu);
    // The cycles' columns as wide as their figures usually are.
    out += "\nTest cycles\n" + (parts.cycles.rows.empty() ? std::string("  none\n")
                                                            : TextTable(parts.cycles, {8, 11, 6, 5, 8, 7, 7, 7}));
  }
  out += "\nThe end\n" + Fields(parts.end);
  out += "\nSummary\n" + Fields(parts.summary);
  return out;
}

// ---- JSON ----

void LogStateJson(JsonDocument& j, const SessionRecord& r, const ReportSource& source) {
  // The log's state and the chain's verdict both come from the record; state holds the words and
  // status, v the line numbers and hash.
  const LogState state = StateOf(r);
  const ChainVerdict& v = r.chain;
  j.Key("log").Open('{');
  j.Key("state").Text(state.name).Key("ended").Flag(state.ended).Key("text").Text(state.text);
  j.Key("status").Whole(state.status);
  // The altered line is given only when the state is Altered, because v.line has that meaning only
  // then.
  j.Key("alteredLine").Maybe(state.kind == LogState::Kind::Altered ? std::optional<int64_t>(static_cast<int64_t>(v.line))
                                                                    : std::nullopt);
  j.Key("intactLines").Whole(static_cast<int64_t>(v.intactLines));
  j.Key("lastHash").TextOrNull(v.lastHash);
  j.Key("lineEndings").Text(state.lineEndingsConverted ? "CR LF" : "LF");
  j.Key("lines").Whole(r.lines).Key("unreadableLines").Whole(r.unreadableLines);
  j.Key("logFull").Flag(r.logFull);
  j.Key("formatVersion").Whole(r.formatVersion);
  j.Key("folderNote").TextOrNull(source.folderNote);
  // The signature's checked state, the key that signed and the key it was checked with, together
  // with the text LogState gives for it (the text is empty when the signature was not checked).
  const SignatureCheck& c = r.signature;
  j.Key("signature").Open('{').Key("state").Text(SignatureStateName(c.state));
  j.Key("signedBy").TextOrNull(c.signedBy).Key("checkedWith").TextOrNull(c.checkedWith);
  j.Key("keyGiven").Flag(c.givenKey).Key("text").TextOrNull(state.signatureText).Close('}');
  j.Close('}');
}

// Serial number, each configuration word, and the list of unread words.
void WordsJson(JsonDocument& j, const SessionRecord& r) {
  j.Key("serialNumber").Maybe(r.serial);
  j.Key("words").Open('[');
  for (const SessionRecord::Word& w : r.configuration) {
    j.Open('{').Key("word").Text(w.word).Key("name").Text(WordInWords(w.word));
    // An unread word gets no value in JSON, unlike the text report, which lists it as 0.
    j.Key("value").Maybe(w.read ? std::optional<int64_t>(w.value) : std::nullopt).Key("read").Flag(w.read).Close('}');
  }
  j.Close(']');
  j.Key("notRead").Open('[');
  for (const std::string& word : NotReadWords(r)) j.Text(word);
  j.Close(']');
}

// Builds the JSON report field by field from the record. The clock comes from the record's start,
// so every time is printed as ISO text; with no parsable start, those texts are empty.
std::string JsonReport(const SessionRecord& r, const ReportSource& source) {
  const Clock clock{ParseIsoTime(r.startIso)};
  JsonDocument j("carousel-service report", kReportFormatVersion);
  j.Key("file").Text(source.file);
  LogStateJson(j, r, source);
  j.Key("kind").Text(KindName(r.kind, r.menuShown));
  j.Key("run").Open('{');
  j.Key("programVersion").Text(r.version);
  j.Key("operator").TextOrNull(r.operatorName);
  j.Key("ticket").TextOrNull(r.ticket);
  j.Key("site").TextOrNull(r.site);
  j.Key("user").Text(r.user);
  j.Key("host").Text(r.host);
  // With no parsable start, the raw start text from the log is given instead.
  j.Key("start").Text(clock.start ? clock.Iso(0) : r.startIso);
  j.Key("end").Text(clock.Iso(EndOf(r)));
  j.Key("endRecorded").Flag(r.endT.has_value());
  j.Key("notice").TextOrNull(r.notice);
  j.Key("port").Maybe(r.portNumber);
  j.Key("portText").TextOrNull(r.port);
  j.Key("device").TextOrNull(r.device);
  j.Key("openStatus").Maybe(r.comportStatus);
  // Derived from openStatus: true only for status 0, and left out when no status was recorded.
  j.Key("opened").Maybe(r.comportStatus ? std::optional<bool>(*r.comportStatus == 0) : std::nullopt);
  j.Key("reply").Maybe(r.commReply);
  j.Key("linkUp").Maybe(r.linkUp);
  WordsJson(j, r);
  j.Key("startUpSeconds").Maybe(StartUpSeconds(r));
  j.Close('}');
  j.Key("commands").Open('[');
  for (const CommandRecord& c : r.commands) {
    j.Open('{');
    j.Key("time").Text(clock.Iso(c.t)).Key("t").Real(c.t);
    j.Key("key").Text(c.key).Key("keyInWords").Text(KeyInWords(c.key)).Key("command").Text(c.command);
    j.Key("outcome").Text(OutcomeName(r, c)).Key("failure").TextOrNull(c.failure);
    j.Key("seconds").Maybe(DurationOf(c));
    j.Key("requests").Whole(c.requests).Key("faults").Whole(c.faults);
    j.Key("liftTarget").Maybe(c.liftTarget).Key("liftReadySeconds").Maybe(c.liftReadyAfter);
    j.Key("test").TextOrNull(c.test).Key("cycles").Whole(c.cyclesLogged);
    j.Key("lineLost").Flag(c.lineLost);
    j.Close('}');
  }
  j.Close(']');
  j.Key("commandsLeftOut").Whole(r.commandsLeftOut);
  j.Key("menuRequests").Whole(r.menuRequests);
  j.Key("testCycles").Open('[');
  for (const CommandRecord& c : r.commands) {
    if (c.test.empty()) continue;
    // The shortest, mean and longest times are given only when at least one cycle was timed. The
    // median comes from the list of cycle times.
    const bool any = c.cycles.cycles > 0;
    j.Open('{').Key("time").Text(clock.Iso(c.t)).Key("test").Text(c.test).Key("testInWords").Text(TestName(c.test));
    j.Key("cycles").Whole(c.cyclesLogged).Key("timedCycles").Whole(c.cycles.cycles);
    j.Key("shortestSeconds").Maybe(any ? std::optional<double>(c.cycles.shortest) : std::nullopt);
    j.Key("medianSeconds").Maybe(MedianCycle(c));
    j.Key("meanSeconds").Maybe(any ? std::optional<double>(c.cycles.Mean()) : std::nullopt);
    j.Key("longestSeconds").Maybe(any ? std::optional<double>(c.cycles.longest) : std::nullopt);
    j.Key("otherState").TextOrNull(OtherStateOf(c));
    j.Key("stoppedBy").TextOrNull(c.stoppedBy).Close('}');
  }
  j.Close(']');
  j.Key("end").Open('{');
  // Readings hold the lift, turn and shovel in that order; all three are left out together when
  // nothing was read.
  j.Key("lift").Maybe(r.readings ? std::optional<int64_t>((*r.readings)[0]) : std::nullopt);
  j.Key("turn").Maybe(r.readings ? std::optional<int64_t>((*r.readings)[1]) : std::nullopt);
  j.Key("shovel").Maybe(r.readings ? std::optional<std::string>(ShovelText((*r.readings)[2])) : std::nullopt);
  j.Key("reason").TextOrNull(r.endReason).Key("reasonInWords").Text(EndReasonText(r));
  j.Key("exitStatus").Maybe(r.exitStatus);
  // Only a check has a result; other kinds get an empty view here.
  j.Key("result").TextOrNull(IsCheck(r) ? CheckResultOf(r) : std::string_view());
  j.Key("lineLosses").Open('[');
  for (const LineLoss& loss : r.lineLosses) {
    j.Open('{').Key("time").Text(clock.Iso(loss.t)).Key("detail").Text(loss.detail).Close('}');
  }
  j.Close(']');
  j.Key("logFull").Flag(r.logFull);
  j.Close('}');
  j.Key("summary").Open('{');
  // Clean means no faults, no line losses and, for a check, an exit status of exactly 0. A check
  // with no exit status recorded is not clean, since a missing optional never equals 0.
  j.Key("clean").Flag(r.FaultTotal() == 0 && r.lineLosses.empty() && (!IsCheck(r) || r.exitStatus == 0));
  j.Key("faults").Open('{');
  // One count per fault kind, keyed by kFaultKeys at the same index as kFaultKinds.
  for (std::size_t k = 0; k < kFaultKinds.size(); ++k) j.Key(kFaultKeys[k]).Whole(r.faults[k]);
  j.Close('}');
  // The count includes losses the record left out, unlike the list under "end", which holds only
  // those it kept.
  j.Key("lineLosses").Whole(static_cast<int64_t>(r.lineLosses.size()) + r.lineLossesLeftOut);
  j.Key("text").Text(SummaryText(r));
  j.Close('}');
  return j.Done();
}

// ---- CSV ----

std::string CsvReport(const SessionRecord& r) {
  // One CSV row per command. The header names 21 columns and each row writes them in the same
  // order.
  const Clock clock{ParseIsoTime(r.startIso)};
  // Each row begins with the log's state: a spreadsheet shows it beside every command.
  const LogState logState = StateOf(r);
  const std::string state =
      CsvCell(logState.name + (logState.kind == LogState::Kind::Altered ? " at line " + std::to_string(r.chain.line) : ""));
  std::string out =
      "log_state,time,t,key,command,outcome,failure,seconds,requests,faults,lift_target,lift_ready_seconds,test,"
      "cycles,timed_cycles,cycle_shortest_seconds,cycle_median_seconds,cycle_mean_seconds,cycle_longest_seconds,"
      "other_state,stopped_by\n";
  for (const CommandRecord& c : r.commands) {
    const std::optional<double> duration = DurationOf(c);
    const std::optional<double> median = MedianCycle(c);
    // The cycle columns are empty for rows without a test. Rows with a test but no timed cycle
    // show the cycle counts and leave the times empty.
    const bool cycles = c.cycles.cycles > 0;
    out += state + "," + CsvCell(clock.Iso(c.t)) + "," + Number(c.t) + "," + CsvCell(c.key) + "," + CsvCell(c.command) +
           "," + CsvCell(OutcomeName(r, c)) + "," + CsvCell(c.failure) + "," + (duration ? Number(*duration) : "") + "," +
           std::to_string(c.requests) + "," + std::to_string(c.faults) + "," +
           (c.liftTarget ? std::to_string(*c.liftTarget) : "") + "," +
           (c.liftReadyAfter ? Number(*c.liftReadyAfter) : "") + "," + CsvCell(c.test) + "," +
           (c.test.empty() ? "" : std::to_string(c.cyclesLogged)) + "," +
           (c.test.empty() ? "" : std::to_string(c.cycles.cycles)) + "," + (cycles ? Number(c.cycles.shortest) : "") +
           "," + (median ? Number(*median) : "") + "," + (cycles ? Number(c.cycles.Mean()) : "") + "," +
           (cycles ? Number(c.cycles.longest) : "") + "," + CsvCell(OtherStateOf(c)) + "," + CsvCell(c.stoppedBy) +
           "\n";
  }
  return out;
}

}  // namespace

// Gathers what the text and HTML reports show, as fields and tables, following the same rules as
// the JSON report.
ReportParts PartsOf(const SessionRecord& r, const ReportSource& source) {
  const Clock clock{ParseIsoTime(r.startIso)};
  ReportParts p;
  p.state = StateOf(r);
  p.check = IsCheck(r);
  const bool check = p.check;
  p.title = std::string("Service report of ") +
            (check ? "a check" : r.IsVisit() ? "a visit" : "a session that ended before the menu");
  // What the log is, before anything it holds.
  p.log.push_back({"Log", source.file});
  // For an altered log, the state also warns that the contents below are the log as it is now.
  p.log.push_back({"Log state", p.state.kind == LogState::Kind::Altered
                                    ? p.state.text + "; what follows is the log as it is now, not as it was written"
                                    : p.state.text});
  if (!p.state.signatureText.empty()) p.log.push_back({"Signature", p.state.signatureText});
  if (!source.folderNote.empty()) p.log.push_back({"Log folder", source.folderNote});
  p.heading = Heading(r);
  std::vector<ReportField>& run = p.run;
  run.push_back({"Program", "carousel-service " + r.version});
  run.push_back({"Device", r.serial ? "serial number " + std::to_string(*r.serial) : "serial number not read"});
  run.push_back({"Configuration", r.configuration.empty() ? "not read" : ConfigurationText(r)});
  if (!r.configuration.empty()) run.push_back({"Not read", NotReadText(r)});
  if (!check) run.push_back({"Operator", r.operatorName.empty() ? "not named" : r.operatorName});
  if (!r.ticket.empty()) run.push_back({"Ticket", r.ticket});
  if (!r.site.empty()) run.push_back({"Site", r.site});
  run.push_back({"User", r.user + (r.host.empty() ? "" : " on " + r.host)});
  run.push_back({"Start", clock.start ? clock.Readable(0) : r.startIso});
  // With no end recorded, the time is that of the last line written, and the field says so.
  run.push_back({"End", clock.Readable(EndOf(r)) + (r.endT ? "" : " (the last line written)")});
  if (!check) run.push_back({"Safety notice", r.notice.empty() ? "not answered" : r.notice});
  run.push_back({"Port", PortText(r)});
  run.push_back({"Controller", ControllerText(r)});
  // A check has no command tables. Instead its requests are totalled: the menu's requests plus
  // those of every command, with their faults.
  if (check) {
    int64_t requests = r.menuRequests, faults = 0;
    for (const CommandRecord& c : r.commands) requests += c.requests, faults += c.faults;
    run.push_back({"Requests", std::to_string(requests) + ", " + Plural(faults, "fault")});
  } else {
    run.push_back({"Start-up", StartUpText(r)});
    p.commands = CommandsTable(r, clock);
    p.atTheMenu = {"At the menu", Plural(r.menuRequests, "request") + " for the live values"};
    p.cycles = CyclesTable(r, clock);
  }
  // The lift, turn and shovel readings are shown only for a visit or session; a check's end has
  // none.
  if (!check) {
    if (r.readings) {
      p.end.push_back({"Lift", std::to_string((*r.readings)[0])});
      p.end.push_back({"Turn", std::to_string((*r.readings)[1])});
      p.end.push_back({"Shovel", ShovelText((*r.readings)[2])});
    } else {
      p.end.push_back({"Readings", "none shown"});
    }
  }
  p.end.push_back({"Reason", EndReasonText(r)});
  p.end.push_back({"Exit status", r.exitStatus ? std::to_string(*r.exitStatus) : "not recorded"});
  p.end.push_back({"Line losses", LossesText(r, clock)});
  if (check) {
    // A check's result is put in words from its exit status; if there is no status, or the status
    // has no words, the result reads "not recorded".
    const std::string_view words =
        r.exitStatus ? session::CheckResultInWords(static_cast<int>(*r.exitStatus)) : std::string_view();
    p.summary.push_back({"Result", words.empty() ? "not recorded" : std::string(words)});
  }
  p.summary.push_back({"Faults", SummaryText(r)});
  // Lines the reader could not parse are left out of every table; this field counts them.
  if (r.unreadableLines > 0) p.summary.push_back({"Unreadable", Plural(r.unreadableLines, "line") + ", left out"});
  return p;
}

// Matches exactly and is case-sensitive; any other name gives none.
std::optional<ReportFormat> ReportFormatNamed(std::string_view name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "json") return ReportFormat::Json;
  if (name == "csv") return ReportFormat::Csv;
  if (name == "html") return ReportFormat::Html;
  return std::nullopt;
}

std::string WordInWords(std::string_view word) {
  for (const WordName& w : kWordNames) {
    if (w.word == word) return std::string(w.name);
  }
  return std::string(word);
}

// reachedMenu separates a visit from a session that ended before the menu; it does not matter for
// a check.
std::string_view KindName(RecordKind kind, bool reachedMenu) {
  if (kind == RecordKind::Check) return "check";
  return reachedMenu ? "visit" : "session";
}

// Puts a recorded key in words. "#" followed by up to three digits is a character code: 13 is
// "Enter", 3 is "Ctrl+C", 200 is "character 200". "scan 75" becomes "a key with scan code 75".
// Anything else, "#1000" included, is shown as recorded.
std::string KeyInWords(std::string_view key) {
  if (key == "-") return "-";
  if (key.size() > 1 && key[0] == '#') {
    int code = -1;
    // The length limit keeps the code within three digits, so stoi always gets digits it can
    // convert.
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

// Either one word, or a fault count with each non-zero kind in kFaultKinds order, followed by any
// line losses. For example, two faults of one kind, one of another and one loss give "3 faults (2
// …, 1 …), 1 line loss".
std::string SummaryText(const SessionRecord& r) {
  const int64_t losses = static_cast<int64_t>(r.lineLosses.size()) + r.lineLossesLeftOut;
  // "Clean" would speak for a check that failed; its result says how it went.
  if (r.FaultTotal() == 0 && losses == 0) return IsCheck(r) ? "none" : "clean";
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

// Text and HTML are built from PartsOf; JSON and CSV read the record directly.
std::string FormatReport(const SessionRecord& record, const ReportSource& source, ReportFormat format) {
  switch (format) {
    case ReportFormat::Text: return TextReport(PartsOf(record, source));
    case ReportFormat::Json: return JsonReport(record, source);
    case ReportFormat::Csv: return CsvReport(record);
    case ReportFormat::Html: return HtmlReport(PartsOf(record, source), record);
  }
  // Reached only for a format value outside the four named cases.
  return {};
}

SessionRecord RecordOfText(std::string_view logText) {
  RecordBuilder builder;
  // Every line the splitter produces goes straight to the builder.
  LineSplitter splitter([&builder](const LogLine& line) { builder.Line(line); }, true);
  splitter.Add(logText);
  // The splitter is finished before the builder, so a line it still holds reaches the builder
  // before the record is built.
  splitter.Finish();
  return builder.Finish();
}

// The source is left empty, so the report has no file name and no log-folder note.
std::string ServiceReport(std::string_view logText, ReportFormat format) {
  return FormatReport(RecordOfText(logText), {}, format);
}

}  // namespace servicelog
