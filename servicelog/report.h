// The service report: a session's log as a service record, in plain words.
//
// The same facts in three formats: text for people, one JSON document for
// fleet tools, and CSV of the commands table for spreadsheets. Every text
// that came from the log passes through safe_text, so nothing in a log acts
// on the terminal that shows the report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servicelog/session_record.h"

namespace servicelog {

enum class ReportFormat { Text, Json, Csv };
/// "text", "json" or "csv"; none for anything else.
std::optional<ReportFormat> ReportFormatNamed(std::string_view name);

/// The report of a record; `file` names the log it came from.
std::string FormatReport(const SessionRecord& record, std::string_view file, ReportFormat format);

/// The report of a log's text (as a file holds it).
std::string ServiceReport(std::string_view logText, ReportFormat format = ReportFormat::Text);

/// The record of a log's text, for tests and fuzzing.
SessionRecord RecordOfText(std::string_view logText);

/// What the check of the log found, in one line: "intact: 412 lines, ...",
/// "line 12 was changed", "not chained ...".
std::string LogCheckText(const SessionRecord& record);
/// True when the chain holds from the first line to the last whole one.
bool LogIntact(const SessionRecord& record);

/// The summary line: "clean", or the faults by kind and the line losses.
std::string SummaryText(const SessionRecord& record);

/// A key as the log names it, in plain words ("#3" is "Ctrl+C").
std::string KeyInWords(std::string_view key);

}  // namespace servicelog
