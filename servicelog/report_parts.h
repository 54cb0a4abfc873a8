// The service report's parts, made once from a record and shown by each
// format of the page: the text for the terminal, the HTML page. The texts
// are as the log has them, not yet made safe: each format escapes them for
// where they go.
#pragma once

#include <string>
#include <vector>

#include "servicelog/log_state.h"
#include "servicelog/report.h"

namespace servicelog {

/// A named value: "Operator", "Max Muster".
struct ReportField {
  std::string name, value;
};

/// A table: its head, which columns hold numbers (aligned right), its rows,
/// and notes below it (paragraphs; a newline where the text breaks a line).
struct ReportTable {
  std::vector<std::string> head;
  std::vector<bool> numbers;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> notes;
};

struct ReportParts {
  std::string title;               // "Service report of a visit"
  LogState state;                  // what the log is
  std::vector<ReportField> log;    // the log, its state, its signature, its folder
  std::string heading;             // "Visit", "Session" or "Check"
  std::vector<ReportField> run;    // the visit, or the check
  bool check = false;              // a check: no commands, no cycles
  ReportTable commands;
  ReportField atTheMenu;
  ReportTable cycles;              // no rows: none ran
  std::vector<ReportField> end;
  std::vector<ReportField> summary;
};

/// The parts of the report of `record`.
ReportParts PartsOf(const SessionRecord& record, const ReportSource& source);

/// The report as one self-contained HTML page (report_html.cc).
std::string HtmlReport(const ReportParts& parts, const SessionRecord& record);

}  // namespace servicelog
