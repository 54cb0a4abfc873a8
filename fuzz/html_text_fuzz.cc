// Whatever bytes a log's text holds, its HTML escaping is valid UTF-8
// without control characters (bidirectional ones included), holds no
// markup character but in the five references it writes, and reads back
// as the text a terminal would show.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "servicelog/safe_text.h"

namespace {

/// The text of HTML that holds only the five references HtmlText writes;
/// aborts on any other '&', and on a markup character.
std::string Unescaped(std::string_view html) {
  constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string text;
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') std::abort();
    if (c != '&') {
      text.push_back(c);
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [reference, character] : kReferences) {
      if (html.substr(i, reference.size()) == reference) {
        text.push_back(character);
        i += reference.size();
        known = true;
        break;
      }
    }
    if (!known) std::abort();
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string html = servicelog::HtmlText(text);
  if (!servicelog::IsTerminalSafe(html) || html.find('\n') != std::string::npos) std::abort();
  if (Unescaped(html) != servicelog::TerminalSafe(text)) std::abort();
  return 0;
}
