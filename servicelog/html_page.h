// The HTML pages of the service record (--format html of --log and
// --history): one self-contained file to hand to a customer or to file.
//
// Principles of operation:
// - Everything is in the one file: the style is inline, charts are inline
//   SVG; there is no script and no remote resource, and the page's own
//   Content-Security-Policy forbids both, so a page opened years later
//   shows the same and reaches nowhere.
// - Every text from a log or a reply passes through HtmlText: markup in it
//   is shown as text, a bidirectional control as its escape; cells holding
//   such texts are isolated (unicode-bidi), so right-to-left letters cannot
//   reorder their neighbours.
// - The same parts as the text report (report_parts.h), so that the page
//   and the text say the same: names in <th>, values in <td>.
// - Readable on a screen and printed on A4: a print style sets the page,
//   keeps tables and charts whole where it can, and keeps the colours that
//   carry meaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "servicelog/report_parts.h"

namespace servicelog {

/// The whole page around `body` (HTML already made safe), titled `title`
/// (a text, escaped here).
std::string HtmlPage(std::string_view title, std::string_view body);

/// A table of named values; `tone` ("good", "bad", "warn" or empty) marks
/// it as a verdict.
std::string HtmlFields(const std::vector<ReportField>& fields, std::string_view tone = "");

/// A table with its head and its notes below it. `marked`, when given, names
/// cells to mark (row, column), e.g. a drifting figure.
std::string HtmlTable(const ReportTable& table, const std::vector<std::pair<std::size_t, std::size_t>>& marked = {});

/// A paragraph of text (escaped here); newlines in it are blanks.
std::string HtmlParagraph(std::string_view text, std::string_view cssClass = "");

/// The tone of a log's state: "good" when intact, "bad" when altered, else "warn".
std::string_view ToneOf(const LogState& state);

}  // namespace servicelog
