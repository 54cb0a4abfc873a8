#include "console/line_editor.h"

#include <utility>
#include <vector>

#include "runtime/short_text.h"

namespace console {

namespace {

constexpr char kEsc = 27;
constexpr char kBackspace = 8;

void EraseEcho(Console& console, const EchoPlace& place) {
  const long row = place.row - console.ScrolledLines();
  if (row < 1) return;  // scrolled off the screen: nothing to erase
  console.GotoXY(place.column, static_cast<int>(row));
  console.Write(" ");
  console.GotoXY(place.column, static_cast<int>(row));
}

}  // namespace

TypedLine EditLine(Console& console, const LineKeys& keys) {
  TypedLine line;
  std::vector<EchoPlace> places;
  for (;;) {
    const char c = keys.next().character;
    if (c == '\r') break;
    if (c == kEsc) {
      // The Esc that the end of the input delivers keeps what was typed; the
      // operator's Esc is the stop: the prompt goes unanswered.
      if (!keys.inputEnded()) line = TypedLine{"", true};
      break;
    }
    if (c != 0 && keys.endKeys.find(c) != std::string_view::npos) {
      if (!line.text.empty()) continue;
      line.endsInput = true;
      break;
    }
    if (c == kBackspace) {
      if (line.text.empty()) continue;
      line.text.pop_back();
      EraseEcho(console, places.back());
      places.pop_back();
      continue;
    }
    if (static_cast<unsigned char>(c) < 32 || c == 127 || line.text.size() >= runtime::kShortTextMax) continue;
    line.text.push_back(c);
    places.push_back(keys.echo(c));
  }
  return line;
}

}  // namespace console
