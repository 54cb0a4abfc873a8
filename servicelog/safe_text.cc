/*
 * Carries log texts into JSON strings, HTML text and CSV cells: each text first has its control
 * characters turned into visible escapes, by the JSON writer's terminal escapes or by
 * TerminalSafe, and is then escaped for where it goes.
 */
#include "servicelog/safe_text.h"

#include "servicelog/json_line.h"

namespace servicelog {

void AppendJsonText(std::string& out, std::string_view text) {
  AppendJsonString(out, text, Encoding::Utf8, JsonEscapes::Terminal);
}

std::string HtmlText(std::string_view text) {
  const std::string safe = TerminalSafe(text);
  std::string html;
  html.reserve(safe.size());
  for (const char c : safe) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html.push_back(c);
    }
  }
  return html;
}

std::string CsvCell(std::string_view text) {
  std::string safe = TerminalSafe(text);
  // What a spreadsheet reads as the start of a formula, as typed or as it
  // would be shown; a lone sign is none.
  constexpr std::string_view kFormulaStart = "=+-@\t\r";
  const bool loneSign = text == "-" || text == "+";
  // The raw first character is checked too, because TerminalSafe turns a leading tab or carriage
  // return into a visible escape that starts with a backslash, so safe[0] alone would no longer
  // show it.
  const bool formula = !text.empty() && !loneSign &&
                       (kFormulaStart.find(text[0]) != std::string_view::npos ||
                        kFormulaStart.find(safe[0]) != std::string_view::npos);
  if (formula) safe.insert(0, 1, '\'');
  // A cell is quoted only when it holds a comma or a quote, with each quote doubled: a,"q" becomes
  // "a,""q""".
  if (safe.find_first_of(",\"") == std::string::npos) return safe;
  std::string quoted = "\"";
  for (const char c : safe) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace servicelog
