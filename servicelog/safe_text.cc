#include "servicelog/safe_text.h"

#include <cstdio>

namespace servicelog {

using runtime::IsControlCharacter;
using runtime::Utf8Sequence;

void AppendJsonText(std::string& out, std::string_view text) {
  out.push_back('"');
  char escaped[12];
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = Utf8Sequence(text.substr(i), c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD: a byte that is not UTF-8
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (IsControlCharacter(c)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

std::string CsvCell(std::string_view text) {
  std::string safe = TerminalSafe(text);
  // What a spreadsheet reads as the start of a formula, as typed or as it
  // would be shown; a lone sign is none.
  constexpr std::string_view kFormulaStart = "=+-@\t\r";
  const bool loneSign = text == "-" || text == "+";
  const bool formula = !text.empty() && !loneSign &&
                       (kFormulaStart.find(text[0]) != std::string_view::npos ||
                        kFormulaStart.find(safe[0]) != std::string_view::npos);
  if (formula) safe.insert(0, 1, '\'');
  if (safe.find_first_of(",\"") == std::string::npos) return safe;
  std::string quoted = "\"";
  for (const char c : safe) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace servicelog
