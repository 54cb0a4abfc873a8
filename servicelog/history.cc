/*
 * Turns a folder of service logs into reports. ReadHistory reads each log into a SessionSummary,
 * sorts the runs oldest first and checks the chain between the logs. FormatHistory then renders
 * one device's history (DeviceHistory, through DeviceRunsOf) or the folder's devices and ports
 * (Devices, through FolderRunsOf) as aligned text, JSON or CSV, and hands HTML to HtmlHistory.
 * Every derived list holds pointers into history.runs, so the History must outlive those lists and
 * its runs must not change while they are used. DriftOf compares each visit's figure with its
 * test's baseline, the median over the first kBaselineVisits visits that have the test.
 */
#include "servicelog/history.h"
#include "servicelog/history_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "servicelog/json_document.h"
#include "servicelog/safe_text.h"
#include "session/check.h"

namespace servicelog {

namespace {

/// The versions of the history's JSON documents (JsonDocument).
constexpr int kHistoryFormatVersion = 1;
// Each JSON document carries its name and version number, so a reader can tell which layout it
// gets.
constexpr int kDevicesFormatVersion = 1;

// KeysText stops adding keys once the text passes 4 times this, 192 bytes; the count is in bytes,
// not characters.
constexpr std::size_t kMostKeyText = 48;

// Figures are shown to the millisecond with their unit, for example 1.234 s.
std::string Mean(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// The same three decimals without a unit, for CSV cells.
std::string Plain(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}




/// The keys run, each once in the order first used, with a count when repeated.
std::string KeysText(const SessionRecord& record) {
  // A vector searched in order keeps the keys in the order they were first run, which a map would
  // lose.
  std::vector<std::pair<std::string, int64_t>> keys;
  for (const CommandRecord& c : record.commands) {
    // A '-' key is no command run; SummaryOf counts commands by the same test.
    if (c.key == "-") continue;
    const std::string key = KeyInWords(c.key);
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
    if (it == keys.end()) keys.emplace_back(key, 1);
    else ++it->second;
  }
  std::string text;
  for (const auto& [key, count] : keys) {
    if (!text.empty()) text += ' ';
    // A key run three times gets a separator mark and 3 after its name; a key run once has no
    // count.
    text += key + (count > 1 ? "\xC3\x97" + std::to_string(count) : "");
    // The cap is checked after a key is appended, so the text can pass it by one key; the cut to
    // the column width happens later, in Cell.
    if (text.size() > kMostKeyText * 4) break;
  }
  return text;
}

/// Cut to `columns` characters, with an ellipsis where it was cut.
std::string Squeeze(const std::string& text, std::size_t columns) {
  // count counts characters, not bytes: a byte of the form 10xxxxxx continues a UTF-8 character
  // and is skipped.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // At the last column, if more than one character remains the text does not fit: columns - 1
    // characters are kept and the mark takes the last column. Example: abcdef at 4 columns gives
    // abc and the mark, while abcd fits and comes back whole. The inner count keeps a last
    // multi-byte character from being mistaken for several.
    if (count == columns - 1 && text.size() - i > 1) {
      std::size_t rest = 0;
      for (std::size_t j = i; j < text.size(); ++j) rest += (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80;
      if (rest > 1) return text.substr(0, i) + "\xE2\x80\xA6";
    }
    ++count;
  }
  return text;
}

// Pads with spaces up to columns characters, counted as Squeeze counts them; longer text is left
// as it is.
std::string Pad(std::string text, std::size_t columns) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (count < columns) text.append(columns - count, ' ');
  return text;
}

// Counts bytes, so it suits plain digits such as counts.
std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Drops the spaces the padding of a row's last cell leaves behind.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

/// A text cell of a table: made safe, cut to its width, and padded.
std::string Cell(const std::string& text, std::size_t width) { return Pad(Squeeze(TerminalSafe(text), width), width); }


// Signed and rounded to a whole percent: 0.5 gives +50%.
std::string Percent(double change) {
  char text[16];
  std::snprintf(text, sizeof text, "%+.0f%%", change * 100.0);
  return text;
}



/// Whom a baseline is made of: "2026-12-13 T-1, 2026-12-13 T-2, 2026-12-14".
std::string VisitsNamed(const Baseline& baseline) {
  // Dates come through DateOf and tickets through TerminalSafe, like every log text shown in a
  // terminal.
  std::string text;
  for (const SessionSummary* v : baseline.visits) {
    text += (text.empty() ? "" : ", ") + DateOf(*v) + (v->ticket.empty() ? "" : " " + TerminalSafe(v->ticket));
  }
  return text;
}


// The folder note and the counts of skipped files, shared by both JSON documents.
void FolderJson(JsonDocument& j, const History& history) {
  j.Key("folder").Open('{');
  j.Key("note").TextOrNull(history.folderNote);
  j.Key("otherUsersFiles").Whole(history.othersFiles);
  j.Key("filesNotLogs").Whole(history.notLogs);
  j.Close('}');
}

void TestsJson(JsonDocument& j, const SessionSummary& s, const Baselines& baselines) {
  j.Key("tests").Open('{');
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    const TestFigure& f = s.tests[k];
    j.Key(kHistoryTests[k]);
    // A test with no figure at all, neither own nor left out, is written as null rather than as an
    // object.
    if (!f.seconds && !f.leftOutSeconds) {
      j.Null();
      continue;
    }
    std::optional<Drift> drift;
    // A change is computed only when the visit has its own figure and the test has a baseline;
    // left-out figures are never compared.
    if (f.seconds && baselines[k].seconds) drift = DriftOf(*f.seconds, *baselines[k].seconds);
    j.Open('{').Key("seconds").Maybe(f.seconds).Key("cycles").Whole(f.cycles);
    j.Key("leftOutCycles").Whole(f.leftOut).Key("leftOutSeconds").Maybe(f.leftOutSeconds);
    j.Key("leftOutWhy").TextOrNull(f.leftOutWhy);
    j.Key("change").Maybe(drift ? std::optional<double>(drift->change) : std::nullopt);
    // direction stays empty unless DriftOf found the change outside the band.
    j.Key("drift").TextOrNull(drift ? drift->direction : std::string_view());
    j.Close('}');
  }
  j.Close('}');
}

/// The sequence of the folder's logs, after the history: a gap is named.
std::string SequenceText(const SequenceVerdict& v) {
  // With no logs the section is left out entirely.
  if (v.logs == 0) return {};
  return "\nThe folder's logs: " + SequenceSummary(v) + "\n" + SequenceDetails(v);
}

void SequenceJson(JsonDocument& j, const SequenceVerdict& v) {
  j.Key("sequence").Open('{').Key("logs").Whole(v.logs).Key("linked").Whole(v.linked);
  // Intact() is the verdict's own summary, written beside the counts it is drawn from.
  j.Key("unchained").Whole(v.unchained).Key("intact").Flag(v.Intact()).Key("findings").Open('[');
  for (const SequenceFinding& f : v.findings) {
    j.Open('{').Key("kind").Text(FindingKindName(f.kind)).Key("file").Text(f.file).Key("other").Text(f.other);
    j.Key("text").Text(f.text).Close('}');
  }
  j.Close(']').Key("notes").Open('[');
  for (const std::string& note : v.notes) j.Text(note);
  j.Close(']').Key("newestFile").TextOrNull(v.newestFile).Key("newestHash").TextOrNull(v.newestHash).Close('}');
}

void BaselinesJson(JsonDocument& j, const Baselines& baselines) {
  // The drift rule's parameters are written beside the baselines, so a reader can repeat the
  // comparison.
  j.Key("drift").Open('{').Key("share").Real(kDriftShare).Key("baselineVisits").Whole(kBaselineVisits);
  j.Key("baselines").Open('{');
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    // One object for each test, in kHistoryTests order; seconds is null until the test has
    // kBaselineVisits visits, while visits lists the ones found so far.
    j.Key(kHistoryTests[k]).Open('{').Key("seconds").Maybe(baselines[k].seconds).Key("visits").Open('[');
    for (const SessionSummary* v : baselines[k].visits) {
      j.Open('{').Key("start").Text(v->startIso).Key("ticket").TextOrNull(v->ticket).Key("file").Text(v->file).Close('}');
    }
    j.Close(']').Close('}');
  }
  j.Close('}').Close('}');
}

std::string DeviceHistory(const History& history, int64_t serial, bool all, ReportFormat format) {
  // rows holds the visits, plus the sessions that ended before the menu when all is set; baselines
  // come from visits only, so those early sessions never move them.
  const DeviceRuns runs = DeviceRunsOf(history, serial, all);
  const std::vector<const SessionSummary*>& visits = runs.visits;
  const std::vector<const SessionSummary*>& rows = runs.rows;
  const std::vector<const SessionSummary*>& checks = runs.checks;
  const int64_t early = runs.early;
  const Baselines& baselines = runs.baselines;

  if (format == ReportFormat::Json) {
    JsonDocument j("carousel-service history", kHistoryFormatVersion);
    j.Key("serialNumber").Whole(serial);
    FolderJson(j, history);
    BaselinesJson(j, baselines);
    j.Key("visits").Open('[');
    for (const SessionSummary* s : rows) {
      // Each row's tests carry their change against this device's baselines.
      j.Open('{').Key("kind").Text(KindName(s->kind, s->visit));
      j.Key("start").Text(s->startIso).Key("date").Text(DateOf(*s)).Key("operator").Text(s->operatorName);
      j.Key("ticket").TextOrNull(s->ticket).Key("site").TextOrNull(s->site).Key("user").Text(s->user);
      j.Key("commands").Whole(s->commands).Key("keys").Text(s->keys).Key("faults").Whole(s->faults);
      j.Key("lineLosses").Whole(s->lineLosses).Key("endReason").TextOrNull(s->endReason);
      j.Key("exitStatus").Maybe(s->exitStatus);
      TestsJson(j, *s, baselines);
      j.Key("file").Text(s->file).Close('}');
    }
    j.Close(']');
    j.Key("sessionsBeforeMenu").Whole(early);
    SequenceJson(j, history.sequence);
    j.Key("checks").Open('[');
    for (const SessionSummary* c : checks) {
      j.Open('{').Key("start").Text(c->startIso).Key("portText").Text(c->port).Key("device").Text(c->device);
      // With no exit status the result text is empty.
      j.Key("result").TextOrNull(c->exitStatus ? session::CheckResultName(static_cast<int>(*c->exitStatus)) : "");
      j.Key("exitStatus").Maybe(c->exitStatus).Key("file").Text(c->file).Close('}');
    }
    j.Close(']');
    return j.Done();
  }

  if (format == ReportFormat::Csv) {
    // The header must match the cells below column for column: five for each test, in
    // kHistoryTests order.
    std::string out = "kind,date,start,operator,ticket,site,commands,keys,faults,line_losses";
    for (const std::string_view test : kHistoryTests) {
      const std::string t(test);
      out += "," + t + "_seconds," + t + "_cycles," + t + "_left_out_cycles," + t + "_change," + t + "_drift";
    }
    out += ",port,result,exit_status,log\n";
    // Visits and checks in one table, in the order they happened.
    std::vector<const SessionSummary*> all_rows = rows;
    // Both lists point into history.runs, which SortSessions put in time order, so sorting by
    // offset into that vector merges them back into that order.
    all_rows.insert(all_rows.end(), checks.begin(), checks.end());
    std::stable_sort(all_rows.begin(), all_rows.end(), [&history](const SessionSummary* a, const SessionSummary* b) {
      return a - history.runs.data() < b - history.runs.data();
    });
    for (const SessionSummary* s : all_rows) {
      // A check has no command count, so that cell stays empty, and its result cell is filled
      // instead.
      const bool check = s->kind == RecordKind::Check;
      out += CsvCell(KindName(s->kind, s->visit)) + "," + CsvCell(DateOf(*s)) + "," + CsvCell(s->startIso) + "," +
             CsvCell(s->operatorName) + "," + CsvCell(s->ticket) + "," + CsvCell(s->site) + "," +
             (check ? "" : std::to_string(s->commands)) + "," + CsvCell(s->keys) + "," + std::to_string(s->faults) +
             "," + std::to_string(s->lineLosses);
      for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
        const TestFigure& f = s->tests[k];
        std::optional<Drift> drift;
        if (f.seconds && baselines[k].seconds) drift = DriftOf(*f.seconds, *baselines[k].seconds);
        // An empty cell marks what is absent: no figure, zero cycles, no left-out cycles, or no
        // baseline to compare with.
        out += "," + (f.seconds ? Plain(*f.seconds) : "") + "," + (f.cycles > 0 ? std::to_string(f.cycles) : "") + "," +
               (f.leftOut > 0 ? std::to_string(f.leftOut) : "") + "," + (drift ? Plain(drift->change) : "") + "," +
               std::string(drift ? drift->direction : "");
      }
      out += "," + CsvCell(s->port) + "," + (check ? CsvCell(CheckResultText(*s)) : "") + "," +
             (s->exitStatus ? std::to_string(*s->exitStatus) : "") + "," + CsvCell(s->file) + "\n";
    }
    return out;
  }

  std::string out = "History of the device with serial number " + std::to_string(serial) + ": " +
                    Count(static_cast<int64_t>(visits.size()), "visit", "visits") + ", oldest first\n";
  if (rows.empty()) {
    out += "  no visit of this device in the log folder\n";
  } else {
    // The header's column widths follow the widths used in the rows: 10, 20, 12, 32, 6, 18 and 18.
    out += "  Date        Operator              Ticket        Commands                          Faults  Turn"
           "                Shovel              Swap\n";
    bool anyDrift = false, anyLeftOut = false;
    std::string leftOutWhy;
    for (const SessionSummary* s : rows) {
      std::array<std::string, kHistoryTests.size()> cells;
      for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
        bool leftOut = false;
        // FigureCell sets anyDrift itself and sets leftOut for this cell; only the first left-out
        // reason met is kept for the note.
        cells[k] = FigureCell(s->tests[k], baselines[k], anyDrift, leftOut);
        if (leftOut && leftOutWhy.empty()) leftOutWhy = s->tests[k].leftOutWhy;
        anyLeftOut = anyLeftOut || leftOut;
      }
      // A session that ended before the menu shows that in place of a command count; such rows
      // appear only with all.
      const std::string commands = s->visit ? std::to_string(s->commands) + (s->keys.empty() ? "" : ": " + s->keys)
                                            : "ended before the menu";
      // Cell makes each log text terminal-safe and cuts it to width; DateOf has already made the
      // date safe.
      out += TrimRight("  " + Pad(DateOf(*s), 10) + "  " + Cell(s->operatorName, 20) + "  " +
                       Cell(s->ticket.empty() ? "-" : s->ticket, 12) + "  " + Cell(commands, 32) + "  " +
                       PadLeft(std::to_string(s->faults), 6) + "  " + Pad(cells[0], 18) + "  " + Pad(cells[1], 18) +
                       "  " + cells[2]) +
             "\n";
    }
    // The percentage and the visit count in this text are written out, not taken from kDriftShare
    // and kBaselineVisits.
    out += "  Each figure is the median of a visit's cycle times. DRIFT marks one more than 20% away from the\n"
           "  baseline, slower (+) or faster (-): the median of the first three visits with the test";
    const std::string baseline = BaselineText(baselines);
    // BaselineText starts each test on a line of its own, so a colon leads into it; with no test
    // baselines at all the sentence simply ends.
    out += baseline.empty() ? ".\n" : ":" + baseline + "\n";
    if (anyLeftOut) out += "  * left out, not compared: " + TerminalSafe(leftOutWhy) + ".\n";
    if (anyDrift) out += "  A drifting cycle time is how wear shows before a part fails.\n";
  }
  // Without all, early sessions are only counted here; with all they are already rows of the
  // table.
  if (early > 0 && !all) {
    out += "  " + Count(early, "session", "sessions") + " of this device ended before the menu (--all lists " +
           (early == 1 ? "it" : "them") + ").\n";
  }
  out += "\nChecks of this device: " + std::to_string(checks.size()) + ", oldest first, one line for each run of like results\n";
  if (checks.empty()) {
    out += "  none\n";
  } else {
    out += "  From              To                Checks  Result            Port\n";
    std::vector<std::size_t> counts;
    // Checks are grouped into runs with the same result on the same port, and counts receives the
    // size of each run.
    const auto checkRuns = CheckRunsOf(checks, &counts);
    for (std::size_t i = 0; i < checkRuns.size(); ++i) {
      const auto [first, last] = checkRuns[i];
      out += TrimRight("  " + Pad(DateTimeOf(*first), 16) + "  " + Pad(DateTimeOf(*last), 16) + "  " +
                       PadLeft(std::to_string(counts[i]), 6) + "  " + Cell(CheckResultText(*first), 16) + "  " +
                       Cell(first->port, 40)) +
             "\n";
    }
  }
  if (!history.folderNote.empty()) out += "\nLog folder: " + TerminalSafe(history.folderNote) + ".\n";
  return out + SequenceText(history.sequence);
}

std::string Devices(const History& history, bool all, ReportFormat format) {
  const FolderRuns folder = FolderRunsOf(history);
  const auto& devices = folder.devices;
  const auto& ports = folder.ports;
  const std::vector<const SessionSummary*>& early = folder.early;
  const int64_t visitsWithoutSerial = folder.visitsWithoutSerial, checks = folder.checks;

  if (format == ReportFormat::Json) {
    JsonDocument j("carousel-service devices", kDevicesFormatVersion);
    FolderJson(j, history);
    j.Key("devices").Open('[');
    // A device seen only in checks has no last visit, which is written as null.
    for (const auto& [serial, d] : devices) {
      j.Open('{').Key("serialNumber").Whole(serial).Key("visits").Whole(d.visits).Key("lastVisit");
      if (d.lastVisit != nullptr) {
        const SessionSummary& s = *d.lastVisit;
        j.Open('{').Key("start").Text(s.startIso).Key("operator").Text(s.operatorName).Key("ticket").TextOrNull(s.ticket);
        j.Key("site").TextOrNull(s.site).Key("file").Text(s.file).Close('}');
      } else {
        j.Null();
      }
      j.Key("checks").Whole(d.checks).Key("lastCheck");
      if (d.lastCheck != nullptr) {
        j.Open('{').Key("start").Text(d.lastCheck->startIso).Key("result").Text(CheckResultText(*d.lastCheck));
        j.Key("file").Text(d.lastCheck->file).Close('}');
      } else {
        j.Null();
      }
      j.Close('}');
    }
    j.Close(']');
    j.Key("visitsWithoutSerialNumber").Whole(visitsWithoutSerial);
    j.Key("checksByPort").Open('[');
    for (const auto& [port, p] : ports) {
      // A port entry is made only when a check is counted for it, so last is set for every port.
      const SessionSummary& s = *p.last;
      j.Open('{').Key("portText").Text(port).Key("checks").Whole(p.checks).Key("lastCheck").Open('{');
      j.Key("start").Text(s.startIso).Key("result").Text(CheckResultText(s)).Key("exitStatus").Maybe(s.exitStatus);
      j.Key("serialNumber").Maybe(s.serial).Key("file").Text(s.file).Close('}').Close('}');
    }
    j.Close(']');
    // The count is always written; the list itself comes only with all.
    j.Key("sessionsBeforeMenu").Whole(static_cast<int64_t>(early.size()));
    SequenceJson(j, history.sequence);
    if (all) {
      j.Key("sessionsBeforeMenuList").Open('[');
      for (const SessionSummary* s : early) {
        j.Open('{').Key("start").Text(s->startIso).Key("user").Text(s->user).Key("operator").TextOrNull(s->operatorName);
        j.Key("portText").TextOrNull(s->port).Key("endReason").TextOrNull(s->endReason);
        j.Key("exitStatus").Maybe(s->exitStatus).Key("file").Text(s->file).Close('}');
      }
      j.Close(']');
    }
    return j.Done();
  }

  if (format == ReportFormat::Csv) {
    std::string out = "serial_number,visits,last_visit,operator,ticket,site,checks,last_check,last_check_result,log\n";
    for (const auto& [serial, d] : devices) {
      const SessionSummary* v = d.lastVisit;
      // A device without visits leaves its visit cells empty, the log column included.
      out += std::to_string(serial) + "," + std::to_string(d.visits) + "," + (v ? CsvCell(v->startIso) : "") + "," +
             (v ? CsvCell(v->operatorName) : "") + "," + (v ? CsvCell(v->ticket) : "") + "," +
             (v ? CsvCell(v->site) : "") + "," + std::to_string(d.checks) + "," +
             (d.lastCheck ? CsvCell(d.lastCheck->startIso) : "") + "," +
             (d.lastCheck ? CsvCell(CheckResultText(*d.lastCheck)) : "") + "," + (v ? CsvCell(v->file) : "") + "\n";
    }
    return out;
  }

  std::string out = "Devices in the log folder: " + std::to_string(devices.size()) + ", each with its last visit\n";
  if (devices.empty()) {
    out += "  none\n";
  } else {
    out += "  Serial  Visits  Last visit  Operator              Ticket        Site                      Checks\n";
    for (const auto& [serial, d] : devices) {
      char head[64];
      // Serial and visits are right-aligned in six columns; a wider number pushes the rest of the
      // row out.
      std::snprintf(head, sizeof head, "  %6lld  %6lld  ", static_cast<long long>(serial), static_cast<long long>(d.visits));
      const SessionSummary* v = d.lastVisit;
      out += TrimRight(head + Pad(v ? DateOf(*v) : "-", 10) + "  " + Cell(v ? v->operatorName : "-", 20) + "  " +
                       Cell(v && !v->ticket.empty() ? v->ticket : "-", 12) + "  " +
                       Cell(v && !v->site.empty() ? v->site : "-", 24) + "  " + PadLeft(std::to_string(d.checks), 6)) +
             "\n";
    }
  }
  if (visitsWithoutSerial > 0) {
    out += "  " + Count(visitsWithoutSerial, "visit", "visits") + " without a serial number (no link)\n";
  }
  out += "\nChecks in the log folder: " + std::to_string(checks) + ", by port, each with its last\n";
  if (ports.empty()) {
    out += "  none\n";
  } else {
    out += "  Port                                      Checks  Last check        Result            Serial\n";
    for (const auto& [port, p] : ports) {
      const SessionSummary& s = *p.last;
      // Checks without a port text are listed under '-'.
      out += TrimRight("  " + Cell(port.empty() ? "-" : port, 40) + "  " + PadLeft(std::to_string(p.checks), 6) + "  " +
                       Pad(DateTimeOf(s), 16) + "  " + Cell(CheckResultText(s), 16) + "  " +
                       PadLeft(s.serial ? std::to_string(*s.serial) : "-", 6)) +
             "\n";
    }
  }
  if (!early.empty()) {
    if (all) {
      out += "\nSessions that ended before the menu: " + std::to_string(early.size()) + "\n";
      out += "  Start             User          Operator              Port                  Reason\n";
      for (const SessionSummary* s : early) {
        out += TrimRight("  " + Pad(DateTimeOf(*s), 16) + "  " + Cell(s->user, 12) + "  " +
                         Cell(s->operatorName.empty() ? "-" : s->operatorName, 20) + "  " +
                         Cell(s->port.empty() ? "-" : s->port, 20) + "  " +
                         Cell(s->endReason.empty() ? "not recorded" : s->endReason, 24)) +
               "\n";
      }
    } else {
      out += "\n  " + Count(static_cast<int64_t>(early.size()), "session", "sessions") + " ended before the menu (--all lists " +
             (early.size() == 1 ? "it" : "them") + ")\n";
    }
  }
  std::string notes;
  // The notes block appears only when at least one of these applies.
  if (history.notLogs > 0) notes += "  " + Count(history.notLogs, "file", "files") + " that " + (history.notLogs == 1 ? "is" : "are") + " no service log\n";
  if (history.othersFiles > 0) notes += "  " + Count(history.othersFiles, "file", "files") + " of other users, not read\n";
  if (!history.folderNote.empty()) notes += "  Log folder: " + TerminalSafe(history.folderNote) + "\n";
  if (!notes.empty()) out += "\n" + notes;
  return out + SequenceText(history.sequence);
}

}  // namespace

// ---- the parts ----

std::string Count(int64_t n, std::string_view one, std::string_view many) {
  // n is written in digits, with the singular word only for exactly 1: 0 visits, 1 visit, 2
  // visits.
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

/// The local date the run began; a log's text, so made safe to show.
std::string DateOf(const SessionSummary& s) {
  // The first ten characters of the ISO start are its date; a shorter start shows a question mark.
  return s.startIso.size() >= 10 ? TerminalSafe(s.startIso.substr(0, 10)) : "?";
}

/// "2026-12-13 19:40", the local date and time the run began.
std::string DateTimeOf(const SessionSummary& s) {
  // The date plus hours and minutes, with the T at index 10 replaced by a space; a start too short
  // for the time falls back to the date.
  if (s.startIso.size() < 16) return DateOf(s);
  std::string text = s.startIso.substr(0, 16);
  text[10] = ' ';
  return TerminalSafe(text);
}

std::string CheckResultText(const SessionSummary& s) {
  // A known result is given by its name; otherwise the raw status is shown, or not ended when the
  // run wrote no status.
  const std::string_view name = s.exitStatus ? session::CheckResultName(static_cast<int>(*s.exitStatus)) : "";
  if (!name.empty()) return std::string(name);
  return s.exitStatus ? "status " + std::to_string(*s.exitStatus) : "not ended";
}

/// A visit's cell for one test: its figure and its drift, a figure left out
/// ("*"), or "-".
std::string FigureCell(const TestFigure& figure, const Baseline& baseline, bool& drift, bool& leftOut) {
  // Only a visit's own figure is compared. A left-out figure is shown with a star, and only when
  // the visit has no own figure.
  if (figure.seconds) {
    std::string cell = Mean(*figure.seconds);
    if (baseline.seconds) {
      const Drift d = DriftOf(*figure.seconds, *baseline.seconds);
      // The direction is empty within the band, so no DRIFT is written there.
      if (!d.direction.empty()) {
        cell += " " + Percent(d.change) + " DRIFT";
        drift = true;
      }
    }
    return cell;
  }
  if (figure.leftOutSeconds) {
    leftOut = true;
    return Mean(*figure.leftOutSeconds) + " *";
  }
  return "-";
}

std::string BaselineText(const Baselines& baselines) {
  std::string text;
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    const Baseline& b = baselines[k];
    // A test that no visit has yet is left out of the text.
    if (b.visits.empty()) continue;
    text += "\n    " + std::string(kHistoryTests[k]) + " ";
    if (b.seconds) {
      text += Mean(*b.seconds) + ", of " + VisitsNamed(b);
    } else {
      text += "none yet: " + Count(static_cast<int64_t>(b.visits.size()), "visit", "visits") + " with the test (" +
              VisitsNamed(b) + ")";
    }
  }
  return text;
}


DeviceRuns DeviceRunsOf(const History& history, int64_t serial, bool all) {
  DeviceRuns runs;
  for (const SessionSummary& s : history.runs) {
    // A run without a serial never equals serial, so it is skipped.
    if (s.serial != serial) continue;
    if (s.kind == RecordKind::Check) {
      runs.checks.push_back(&s);
      continue;
    }
    // Each non-check run is a visit or an early session; rows keep time order because history.runs
    // is sorted.
    if (s.visit) runs.visits.push_back(&s);
    else ++runs.early;
    if (s.visit || all) runs.rows.push_back(&s);
  }
  // Baselines use visits only, never the early sessions that all adds to rows.
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) runs.baselines[k] = BaselineOf(runs.visits, k);
  return runs;
}

FolderRuns FolderRunsOf(const History& history) {
  FolderRuns folder;
  for (const SessionSummary& s : history.runs) {  // oldest first: the last one seen is the last
    if (s.kind == RecordKind::Check) {
      ++folder.checks;
      // Checks are grouped by their port text, an empty one included; a check with a serial also
      // counts for its device, which can therefore have checks and no visits.
      PortSummary& p = folder.ports[s.port];
      ++p.checks;
      p.last = &s;
      if (s.serial) {
        DeviceSummary& d = folder.devices[*s.serial];
        ++d.checks;
        d.lastCheck = &s;
      }
    } else if (!s.visit) {
      // Early sessions are listed whatever their serial; visits without a serial are only counted.
      folder.early.push_back(&s);
    } else if (!s.serial) {
      ++folder.visitsWithoutSerial;
    } else {
      DeviceSummary& d = folder.devices[*s.serial];
      ++d.visits;
      d.lastVisit = &s;
    }
  }
  return folder;
}

std::vector<std::pair<const SessionSummary*, const SessionSummary*>> CheckRunsOf(
    const std::vector<const SessionSummary*>& checks, std::vector<std::size_t>* counts) {
  std::vector<std::pair<const SessionSummary*, const SessionSummary*>> runs;
  for (std::size_t i = 0; i < checks.size();) {
    std::size_t next = i + 1;
    // A run goes on while both the result text and the port stay the same, and a change in either
    // starts a new run. Example: results A A B A on one port give three runs, of 2, 1 and 1.
    while (next < checks.size() && CheckResultText(*checks[next]) == CheckResultText(*checks[i]) &&
           checks[next]->port == checks[i]->port) {
      ++next;
    }
    // The pair is the run's first and last check; next is at least i + 1, so next - 1 is never
    // before i.
    runs.emplace_back(checks[i], checks[next - 1]);
    if (counts != nullptr) counts->push_back(next - i);
    i = next;
  }
  return runs;
}

std::string HistoryTestName(std::size_t test) {
  // Indexed by position in kHistoryTests, so the names must keep that order.
  constexpr std::array<std::string_view, kHistoryTests.size()> kNames = {"Turn Test", "Shovel Test", "Swap Test"};
  return std::string(kNames[test]);
}

SessionSummary SummaryOf(const SessionRecord& record, std::string file) {
  SessionSummary s;
  s.file = std::move(file);
  s.startIso = record.startIso;
  // epoch stays empty when the start cannot be parsed, and SortSessions then puts the run last.
  if (const std::optional<WallTime> start = ParseIsoTime(record.startIso)) s.epoch = start->epoch;
  s.serial = record.serial;
  s.kind = record.kind;
  s.visit = record.IsVisit();
  s.operatorName = record.operatorName;
  s.ticket = record.ticket;
  s.site = record.site;
  s.user = record.user + (record.host.empty() ? "" : "@" + record.host);
  // Counts commands whose key is not '-', then adds the commands the record left out.
  for (const CommandRecord& c : record.commands) s.commands += c.key != "-";
  s.commands += record.commandsLeftOut;
  s.keys = KeysText(record);
  s.faults = record.FaultTotal();
  // Line losses listed in the record plus those it left out.
  s.lineLosses = static_cast<int64_t>(record.lineLosses.size()) + record.lineLossesLeftOut;
  s.port = record.port;
  s.device = record.device;
  s.endReason = record.endReason;
  s.exitStatus = record.exitStatus;
  s.firstLineHash = record.firstLineHash;
  s.lastLineHash = record.lastLineHash;
  s.lastLineNumber = record.lastLineNumber;
  s.previous = record.previous;
  // Each test's cycle times are split into the visit's own and those taken in another state;
  // OtherStateOf gives a non-empty reason for the latter.
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    std::vector<double> own, other;
    TestFigure& figure = s.tests[k];
    for (const CommandRecord& c : record.commands) {
      if (c.test != kHistoryTests[k]) continue;
      // A cycle begins at a drive out from rest, so even a run's first one
      // starts where the others do; what can differ is the rest of the
      // carousel around them.
      if (const std::string why = OtherStateOf(c); !why.empty()) {
        other.insert(other.end(), c.cycleTimes.begin(), c.cycleTimes.end());
        // When several commands are left out, the reason of the last one is kept.
        figure.leftOutWhy = why;
      } else {
        own.insert(own.end(), c.cycleTimes.begin(), c.cycleTimes.end());
      }
    }
    figure.cycles = static_cast<int64_t>(own.size());
    figure.leftOut = static_cast<int64_t>(other.size());
    // The figure is the median of all of the visit's own cycle times for the test, pooled across
    // its commands.
    if (!own.empty()) figure.seconds = MedianOf(own);
    if (!other.empty()) figure.leftOutSeconds = MedianOf(other);
  }
  return s;
}

void SortSessions(std::vector<SessionSummary>& runs) {
  std::stable_sort(runs.begin(), runs.end(), [](const SessionSummary& a, const SessionSummary& b) {
    // Runs without a start time sort after all the others, and the file name breaks ties, so every
    // read gives the same order.
    const int64_t ta = a.epoch.value_or(INT64_MAX), tb = b.epoch.value_or(INT64_MAX);
    if (ta != tb) return ta < tb;
    return a.file < b.file;
  });
}

Baseline BaselineOf(const std::vector<const SessionSummary*>& visits, std::size_t test) {
  Baseline baseline;
  std::vector<double> figures;
  for (const SessionSummary* v : visits) {
    // Stops once kBaselineVisits figures are found; visits without the test are skipped, not
    // counted. Example with a count of 3: if the second visit lacks the test, the first, third and
    // fourth are used.
    if (figures.size() == kBaselineVisits) break;
    if (!v->tests[test].seconds) continue;
    figures.push_back(*v->tests[test].seconds);
    baseline.visits.push_back(v);
  }
  // Fewer figures give no baseline seconds, but the visits found are kept for the report's
  // none-yet text.
  if (figures.size() == kBaselineVisits) baseline.seconds = MedianOf(figures);
  return baseline;
}

Drift DriftOf(double seconds, double baseline) {
  Drift drift;
  // A zero, negative or NaN baseline gives a change of 0 and no direction.
  if (!(baseline > 0)) return drift;
  drift.change = seconds / baseline - 1.0;
  // An infinite change is reset to no drift at all.
  if (!std::isfinite(drift.change)) return Drift{};
  // Compared in thousandths, as the figures are shown: exactly 20% is no drift.
  const double shown = std::round(drift.change * 1000.0) / 1000.0;
  if (shown > kDriftShare) drift.direction = "slower";
  else if (shown < -kDriftShare) drift.direction = "faster";
  return drift;
}

History ReadHistory(const std::string& folder, std::string& problem) {
  History history;
  // A refused folder returns an empty history with the reason in problem; otherwise problem comes
  // back empty.
  const FolderForReading check = CheckFolderForReading(folder);
  problem = check.refused;
  if (!problem.empty()) return history;
  history.folderNote = check.note;
  std::vector<SequenceEntry> entries;
  // The listing counts other users' files into othersFiles.
  for (const std::string& name : ListLogFiles(folder, &history.othersFiles)) {
    const std::string path = JoinPath(folder, name);
    std::string unread;
    const SessionRecord record = ReadSessionRecord(path, true, unread, true);
    // A file that could not be read in full, or is no service log, is counted and skipped.
    if (!unread.empty() || !record.isLog) {
      ++history.notLogs;
      continue;
    }
    // The summary keeps the log's full path; the sequence entry keeps the bare name plus the
    // hashes, line number and previous link that the chain check needs.
    history.runs.push_back(SummaryOf(record, path));
    entries.push_back({name, record.startIso, record.firstLineHash, record.lastLineHash, record.lastLineNumber,
                       record.previous});
  }
  // The sort runs before any pointer into runs is taken, and every report relies on this time
  // order.
  SortSessions(history.runs);
  // The callback lets the check hash a given line of a named log in the same folder when it needs
  // to.
  history.sequence = CheckSequence(std::move(entries), [&folder](const std::string& file, int64_t line) {
    return HashOfLine(JoinPath(folder, file), line);
  });
  return history;
}

std::string FormatHistory(const History& history, std::optional<int64_t> serial, bool all, ReportFormat format) {
  // HTML handles both views itself; the other formats give the device history when a serial is
  // given and the folder's devices otherwise.
  if (format == ReportFormat::Html) return HtmlHistory(history, serial, all);
  return serial ? DeviceHistory(history, *serial, all, format) : Devices(history, all, format);
}

}  // namespace servicelog
