// The service report: a log as a service record, in plain words.
//
// The same facts in three formats: text for people, one JSON document for
// fleet tools, and CSV of the commands table for spreadsheets. Every format
// says first what the log is (intact, cut short, altered at line N), before
// anything the log holds. A session's log gives its visit, commands, test
// cycles and end; a check's gives the check and its result. Every text that
// came from the log passes through safe_text, so nothing in a log acts on the
// terminal that shows the report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servicelog/session_record.h"

namespace servicelog {

enum class ReportFormat { Text, Json, Csv, Html };
/// "text", "json", "csv" or "html"; none for anything else.
std::optional<ReportFormat> ReportFormatNamed(std::string_view name);

/// Where the report's log came from.
struct ReportSource {
  std::string file;
  /// Who else may write to the log folder it was picked from ("the group
  /// lab may write to it (mode 0775)"); empty when no one, or when the file
  /// was named.
  std::string folderNote;
};

/// The report of a record.
std::string FormatReport(const SessionRecord& record, const ReportSource& source, ReportFormat format);

/// The report of a log's text (as a file holds it).
std::string ServiceReport(std::string_view logText, ReportFormat format = ReportFormat::Text);

/// The record of a log's text, for tests and fuzzing.
SessionRecord RecordOfText(std::string_view logText);

/// The summary line: "clean", or the faults by kind and the line losses.
std::string SummaryText(const SessionRecord& record);

/// A key as the log names it, in plain words ("#3" is "Ctrl+C").
std::string KeyInWords(std::string_view key);

/// A configuration word in words, as the header screen names it ("S-Nbr"
/// is "serial number").
std::string WordInWords(std::string_view word);

/// What kind of run a log records, as every format names it: "visit" (a
/// session that reached the menu), "session" (one that ended before it) or
/// "check".
std::string_view KindName(RecordKind kind, bool reachedMenu);

}  // namespace servicelog
