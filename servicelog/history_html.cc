// A device's history as an HTML page: a chart per test of each visit's cycle
// time against the baseline and its band, the visits with their drift
// marked, the device's checks, and the sequence of the folder's logs.
// Without a serial number, the devices and the checks by port.
#include <algorithm>

#include "servicelog/cycle_chart.h"
#include "servicelog/history_parts.h"
#include "servicelog/html_page.h"
#include "servicelog/safe_text.h"

namespace servicelog {

namespace {

// Stands in `none` for empty text, "-" unless a caller passes another, as the early-sessions table
// does with "not recorded" for an unknown end reason.
std::string Or(const std::string& text, std::string_view none = "-") { return text.empty() ? std::string(none) : text; }

/// What each chart's caption says of its baseline.
std::string BaselineCaption(const Baseline& b) {
  // Names the visits the baseline rests on, each as its date plus its ticket when it has one,
  // joined by ", ". While there are fewer than kBaselineVisits, these are all the visits with the
  // test so far: two visits give "No baseline yet: 2 visits with the test (...); it takes 3."
  std::string names;
  for (const SessionSummary* v : b.visits) names += (names.empty() ? "" : ", ") + DateOf(*v) + (v->ticket.empty() ? "" : " " + v->ticket);
  if (!b.seconds) {
    return "No baseline yet: " + Count(static_cast<int64_t>(b.visits.size()), "visit", "visits") + " with the test (" +
           names + "); it takes " + std::to_string(kBaselineVisits) + ".";
  }
  char figure[32];
  // The caption's percentage is kDriftShare as a whole number, so 0.2 reads as 20.
  std::snprintf(figure, sizeof figure, "%.3f s", *b.seconds);
  return std::string("Baseline ") + figure + ", the median of " + names + ". The band is the baseline \xC2\xB1" +
         std::to_string(static_cast<int>(kDriftShare * 100)) + "%; a visit outside it is drift, in red.";
}

// Builds one chart per entry of kHistoryTests, in that order, and leaves out a test no visit has a
// figure for.
std::string Charts(const DeviceRuns& runs) {
  std::string html;
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    CycleChart chart;
    chart.title = HistoryTestName(k);
    chart.baseline = runs.baselines[k].seconds;
    chart.share = kDriftShare;
    for (const SessionSummary* s : runs.visits) {
      const TestFigure& f = s->tests[k];
      // A visit with neither a figure nor left-out cycles for this test adds no point. One whose
      // only cycles were left out is still plotted at their median, and the fourth value passed
      // marks it as such.
      if (!f.seconds && !f.leftOutSeconds) continue;
      ChartPoint point{DateOf(*s), s->ticket, f.seconds.value_or(f.leftOutSeconds.value_or(0)), !f.seconds, std::nullopt};
      // Drift is judged only for a real figure against an existing baseline, never for left-out
      // cycles. With a baseline of 2.0 s and a figure of 2.5 s, the change is +0.25, beyond 0.2,
      // so the point carries 0.25; a figure of 2.2 s gives +0.1 and no mark.
      if (f.seconds && chart.baseline) {
        const Drift drift = DriftOf(*f.seconds, *chart.baseline);
        if (!drift.direction.empty()) point.drift = drift.change;
      }
      chart.points.push_back(std::move(point));
    }
    if (chart.points.empty()) continue;
    html += "<figure>\n<h3>" + HtmlText(chart.title) + "</h3>\n" + CycleChartSvg(chart) + "<figcaption>" +
            HtmlText(BaselineCaption(runs.baselines[k])) + "</figcaption>\n</figure>\n";
  }
  // If every test was skipped, the section still gets a sentence rather than an empty heading.
  return html.empty() ? HtmlParagraph("No test cycles were timed in these visits.") : html;
}

std::string VisitsTable(const DeviceRuns& runs) {
  ReportTable table;
  table.head = {"Date", "Operator", "Ticket", "Site", "Commands", "Faults"};
  table.numbers = {false, false, false, false, false, true};
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    // The column head is the test's name up to its first space, or the whole name when it has
    // none, since find then returns npos.
    table.head.push_back(HistoryTestName(k).substr(0, HistoryTestName(k).find(' ')));
    table.numbers.push_back(true);
  }
  std::vector<std::pair<std::size_t, std::size_t>> marked;
  std::string leftOutWhy;
  // Rows come from runs.rows rather than runs.visits, so a session that ended before the menu may
  // appear. Its Commands cell says so instead of giving a count such as "12: F N×2 R Esc".
  for (const SessionSummary* s : runs.rows) {
    std::vector<std::string> row = {DateOf(*s), Or(s->operatorName), Or(s->ticket), Or(s->site),
                                    s->visit ? std::to_string(s->commands) + (s->keys.empty() ? "" : ": " + s->keys)
                                             : "ended before the menu",
                                    std::to_string(s->faults)};
    for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
      bool drift = false, leftOut = false;
      row.push_back(FigureCell(s->tests[k], runs.baselines[k], drift, leftOut));
      // The row is pushed only after this loop, so table.rows.size() is this row's index. Each
      // pair is (row, column) of a cell FigureCell flagged as drift, for HtmlTable to mark.
      if (drift) marked.emplace_back(table.rows.size(), row.size() - 1);
      // Only the first reason met for left-out cycles goes into the note, even if later tests or
      // visits give another.
      if (leftOut && leftOutWhy.empty()) leftOutWhy = s->tests[k].leftOutWhy;
    }
    table.rows.push_back(std::move(row));
  }
  table.notes.push_back("Each figure is the median of a visit's cycle times. DRIFT marks one more than " +
                        std::to_string(static_cast<int>(kDriftShare * 100)) +
                        "% away from the baseline, slower (+) or faster (-): the median of the first " +
                        std::to_string(kBaselineVisits) + " visits with the test.");
  if (!leftOutWhy.empty()) table.notes.push_back("* left out, not compared: " + leftOutWhy + ".");
  return HtmlTable(table, marked);
}

std::string ChecksTable(const std::vector<const SessionSummary*>& checks) {
  if (checks.empty()) return HtmlParagraph("none");
  ReportTable table;
  table.head = {"From", "To", "Checks", "Result", "Port"};
  table.numbers = {false, false, true, false, false};
  std::vector<std::size_t> counts;
  // CheckRunsOf fills `counts` in step with its result: counts[i] is how many checks runs[i]
  // spans, from its first to its last check. The result and the port are read from the span's
  // first check.
  const auto runs = CheckRunsOf(checks, &counts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    table.rows.push_back({DateTimeOf(*runs[i].first), DateTimeOf(*runs[i].second), std::to_string(counts[i]),
                          CheckResultText(*runs[i].first), Or(runs[i].first->port)});
  }
  return HtmlTable(table);
}

std::string FolderNotes(const History& history) {
  std::vector<ReportField> notes;
  // Each note appears only when it has something to say; with none, the page gets no folder block
  // at all.
  if (history.notLogs > 0) notes.push_back({"Not logs", Count(history.notLogs, "file", "files") + " that are no service log"});
  if (history.othersFiles > 0) notes.push_back({"Others' files", Count(history.othersFiles, "file", "files") + ", not read"});
  if (!history.folderNote.empty()) notes.push_back({"Log folder", history.folderNote});
  return notes.empty() ? std::string() : HtmlFields(notes);
}

std::string SequenceSection(const SequenceVerdict& v) {
  // With no logs checked there is no sequence to show, so the section is left out.
  if (v.logs == 0) return {};
  std::vector<ReportField> fields = {{"Sequence", SequenceSummary(v)}};
  for (const SequenceFinding& f : v.findings) fields.push_back({"Fault", f.text});
  for (const std::string& note : v.notes) fields.push_back({"Note", note});
  if (!v.newestHash.empty()) {
    fields.push_back({"Newest log", v.newestFile});
    fields.push_back({"Its last line's hash", v.newestHash});
  }
  // The fields are styled "good" or "bad" by whether the verdict is intact.
  return "<h2>The folder's logs</h2>\n" + HtmlFields(fields, v.Intact() ? "good" : "bad") +
         HtmlParagraph("Each log names the one before it in the folder, so that a log deleted or put in place of "
                       "another shows. The hash of the newest log's last line, kept elsewhere, shows later that no "
                       "log was removed after it.",
                       "note");
}

std::string DevicePage(const History& history, int64_t serial, bool all) {
  // Everything on this page comes from this one device's runs, except the folder notes and the
  // sequence section, which cover the whole folder.
  const DeviceRuns runs = DeviceRunsOf(history, serial, all);
  const std::string title = "History of the device with serial number " + std::to_string(serial);
  std::string body = "<h1>" + HtmlText(title) + "</h1>\n";
  body += HtmlParagraph(Count(static_cast<int64_t>(runs.visits.size()), "visit", "visits") + " and " +
                        Count(static_cast<int64_t>(runs.checks.size()), "check", "checks") +
                        ", oldest first. A cycle time that drifts from visit to visit is how wear shows before a "
                        "part fails.");
  // With no visits there are no figures, so the cycle-time heading is left out entirely.
  if (!runs.visits.empty()) body += "<h2>Cycle times</h2>\n" + Charts(runs);
  body += "<h2>Visits</h2>\n" + (runs.rows.empty() ? HtmlParagraph("no visit of this device in the log folder")
                                                   : VisitsTable(runs));
  // Without `all`, sessions that ended before the menu are only counted here, with a pointer to
  // the flag that lists them.
  if (runs.early > 0 && !all) {
    body += HtmlParagraph(Count(runs.early, "session", "sessions") + " of this device ended before the menu (--all lists " +
                              (runs.early == 1 ? "it" : "them") + ").",
                          "note");
  }
  body += "<h2>Checks of this device</h2>\n" + ChecksTable(runs.checks);
  body += FolderNotes(history) + SequenceSection(history.sequence);
  return HtmlPage(title, body);
}

std::string DevicesPage(const History& history, bool all) {
  const FolderRuns folder = FolderRunsOf(history);
  std::string body = "<h1>Devices in the log folder</h1>\n";
  if (folder.devices.empty()) {
    body += HtmlParagraph("none");
  } else {
    ReportTable devices;
    devices.head = {"Serial", "Visits", "Last visit", "Operator", "Ticket", "Site", "Checks"};
    devices.numbers = {true, true, false, false, false, false, true};
    // A device may have no last visit, for example one seen only in checks; its date, operator,
    // ticket and site then show "-".
    for (const auto& [serial, d] : folder.devices) {
      const SessionSummary* v = d.lastVisit;
      devices.rows.push_back({std::to_string(serial), std::to_string(d.visits), v ? DateOf(*v) : "-",
                              v ? Or(v->operatorName) : "-", v ? Or(v->ticket) : "-", v ? Or(v->site) : "-",
                              std::to_string(d.checks)});
    }
    // Visits without a serial number cannot be tied to any device row, so they appear only as a
    // count under the table.
    if (folder.visitsWithoutSerial > 0) {
      devices.notes.push_back(Count(folder.visitsWithoutSerial, "visit", "visits") + " without a serial number (no link)");
    }
    body += HtmlTable(devices);
  }
  body += "<h2>Checks by port</h2>\n";
  if (folder.ports.empty()) {
    body += HtmlParagraph("none");
  } else {
    ReportTable ports;
    ports.head = {"Port", "Checks", "Last check", "Result", "Serial"};
    ports.numbers = {false, true, false, false, true};
    for (const auto& [port, p] : folder.ports) {
      // Each port's row describes its latest check; the serial shows "-" when that check recorded
      // none.
      ports.rows.push_back({Or(port), std::to_string(p.checks), DateTimeOf(*p.last), CheckResultText(*p.last),
                            p.last->serial ? std::to_string(*p.last->serial) : "-"});
    }
    body += HtmlTable(ports);
  }
  // Without `all`, the early sessions under this heading are only counted, not listed.
  if (!folder.early.empty()) {
    body += "<h2>Sessions that ended before the menu</h2>\n";
    if (all) {
      ReportTable early;
      early.head = {"Start", "User", "Operator", "Port", "Reason"};
      early.numbers = {false, false, false, false, false};
      for (const SessionSummary* s : folder.early) {
        early.rows.push_back({DateTimeOf(*s), s->user, Or(s->operatorName), Or(s->port), Or(s->endReason, "not recorded")});
      }
      body += HtmlTable(early);
    } else {
      body += HtmlParagraph(Count(static_cast<int64_t>(folder.early.size()), "session", "sessions") +
                            " ended before the menu (--all lists " + (folder.early.size() == 1 ? "it" : "them") + ")");
    }
  }
  body += FolderNotes(history) + SequenceSection(history.sequence);
  return HtmlPage("Devices in the log folder", body);
}

}  // namespace

// A serial number selects the single-device page; without one, the page covers every device in the
// folder.
std::string HtmlHistory(const History& history, std::optional<int64_t> serial, bool all) {
  return serial ? DevicePage(history, *serial, all) : DevicesPage(history, all);
}

}  // namespace servicelog
