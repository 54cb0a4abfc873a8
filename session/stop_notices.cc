#include "session/stop_notices.h"

#include <algorithm>

#include "runtime/local_time.h"
#include "session/menu_screen.h"

namespace session {

namespace {

// The prompt line's text starts in column 7; its right column is 71.
constexpr uint16_t kPromptTextColumn = 7;
constexpr std::size_t kPromptLineWidth = 71 - kPromptTextColumn + 1;

}  // namespace

std::string LineLostText(const std::tm& localTime) {
  char time[16];
  const std::size_t length = std::strftime(time, sizeof time, "%H:%M:%S", &localTime);
  return "The line was lost at " + std::string(time, length) + ".  Esc ends the session.";
}

std::string LineLostText(std::chrono::system_clock::time_point at) {
  return LineLostText(runtime::LocalTime(std::chrono::system_clock::to_time_t(at)));
}

void ShowOnPromptLine(SessionContext& session, std::string_view text) {
  if (session.anchors.prompt.row == 0) return;  // no menu yet
  Anchor line = session.anchors.prompt;
  line.column = kPromptTextColumn;
  // Blanks to the line's end cover the prompt and an echoed key.
  std::string shown(text);
  shown.resize(std::max(shown.size(), kPromptLineWidth), ' ');
  WriteField(session, line, shown);
}

void CursorBehind(SessionContext& session, std::string_view text) {
  const int row = session.anchors.prompt.RowNow(session.console);
  if (session.anchors.prompt.row != 0 && row >= 1) {
    session.console.GotoXY(kPromptTextColumn + static_cast<int>(text.size()), row);
  }
}

}  // namespace session
