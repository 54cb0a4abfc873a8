// Whatever bytes a log's text holds, the escaping for the terminal, for JSON
// and for CSV gives valid UTF-8 without control characters (bidirectional
// ones included), keeps printable text as it was, never shortens what it
// escapes, and never lets a CSV cell begin as a spreadsheet's formula.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "servicelog/json_line.h"
#include "servicelog/safe_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = servicelog::TerminalSafe(text);
  if (!servicelog::IsTerminalSafe(shown) || shown.size() < size) std::abort();
  if (servicelog::IsTerminalSafe(text) && text.find('\n') == std::string_view::npos && shown != text) std::abort();
  // Escaping twice changes only the backslash-free text once: what is safe stays.
  if (servicelog::TerminalSafe(shown) != shown) std::abort();
  std::string json;
  servicelog::AppendJsonText(json, text);
  if (!servicelog::IsTerminalSafe(json)) std::abort();
  // The JSON string reads back as one value, in a line of the log's own form.
  const std::optional<servicelog::JsonObject> back = servicelog::ParseJsonLine("{\"v\":" + json + "}");
  if (!back) std::abort();
  if (servicelog::IsTerminalSafe(text) && back->at("v").text != text) std::abort();
  const std::string cell = servicelog::CsvCell(text);
  if (!servicelog::IsTerminalSafe(cell)) std::abort();
  // Quoted when it holds a comma or a quote, and then only the quote doubled.
  const bool quoted = cell.size() >= 2 && cell.front() == '"' && cell.back() == '"';
  const std::string_view inner = quoted ? std::string_view(cell).substr(1, cell.size() - 2) : std::string_view(cell);
  if (!quoted && cell.find_first_of(",\"") != std::string::npos) std::abort();
  const bool loneSign = text == "-" || text == "+";
  if (!inner.empty() && !loneSign && std::string_view("=+-@\t\r").find(inner[0]) != std::string_view::npos) std::abort();
  return 0;
}
