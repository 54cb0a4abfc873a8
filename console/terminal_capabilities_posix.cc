#include "console/terminal_capabilities_posix.h"

#include <cstdio>

#include "console/key_decoder_posix.h"

// terminfo's header defines lower-case macros (lines, columns, ...): it comes last.
#include <curses.h>
#include <term.h>

namespace console {

namespace {


// A string capability, or "" when the entry lacks it.
std::string Cap(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

std::string Param(const std::string& capability, long a, long b = 0) {
  const char* text = tparm(capability.c_str(), a, b, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  return text == nullptr ? std::string() : std::string(text);
}

void FillAnsiColours(std::string (&fg)[16], std::string (&bg)[16]) {
  for (int c = 0; c < 16; ++c) {
    const int ansi = AnsiColourOf(c);
    char text[16];
    std::snprintf(text, sizeof text, "\x1b[%dm", ansi < 8 ? 30 + ansi : 90 + ansi - 8);
    fg[c] = text;
    std::snprintf(text, sizeof text, "\x1b[%dm", ansi < 8 ? 40 + ansi : 100 + ansi - 8);
    bg[c] = text;
  }
}

}  // namespace

int AnsiColourOf(int runtimeColour) {
  // The runtime counts blue, green, cyan, red; ANSI counts red, green, yellow, blue.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[runtimeColour & 7] + (runtimeColour & 8);
}

TerminalCapabilities TerminalCapabilities::Ansi() {
  TerminalCapabilities caps;
  caps.clear_ = std::string("\x1b[H\x1b[2J");
  caps.reset_ = std::string("\x1b[0m");
  caps.bold_ = std::string("\x1b[1m");
  caps.defaultColours_ = std::string("\x1b[39;49m");
  caps.cursorVisible_ = std::string("\x1b[?25h");
  caps.colourCount_ = 16;
  FillAnsiColours(caps.foreground_, caps.background_);
  return caps;
}

TerminalCapabilities TerminalCapabilities::FromTerminfo(int fd) {
  TerminalCapabilities caps = Ansi();
  int error = 0;
  // The entry is read into a terminal of its own and freed once copied:
  // the consoles each read it, and tparm needs no loaded entry.
  TERMINAL* const previous = cur_term;
  set_curterm(nullptr);
  if (setupterm(nullptr, fd, &error) != OK) {
    set_curterm(previous);
    return caps;
  }
  struct Release {
    TERMINAL* previous;
    ~Release() { del_curterm(set_curterm(previous)); }
  } release{previous};

  if (std::string text = Cap("clear"); !text.empty()) {
    caps.clear_ = text;
  } else if (std::string home = Cap("home"), ed = Cap("ed"); !home.empty() && !ed.empty()) {
    caps.clear_ = home + ed;
  }
  if (std::string text = Cap("sgr0"); !text.empty()) caps.reset_ = text;
  if (std::string text = Cap("bold"); !text.empty()) caps.bold_ = text;
  if (std::string text = Cap("op"); !text.empty()) caps.defaultColours_ = text;
  if (std::string text = Cap("cnorm"); !text.empty()) caps.cursorVisible_ = text;
  caps.cup_ = Cap("cup");
  caps.placesCursor_ = !caps.cup_.empty();

  const std::string setaf = Cap("setaf"), setab = Cap("setab");
  const int count = tigetnum("colors");
  if (!setaf.empty() && !setab.empty() && count >= 8) {
    caps.colourCount_ = count;
    for (int c = 0; c < 16; ++c) {
      const int ansi = AnsiColourOf(c);
      // Without 16 colours the bright ones are the dark ones (made bold as foreground).
      const int shown = count >= 16 ? ansi : ansi & 7;
      caps.foreground_[c] = Param(setaf, shown);
      caps.background_[c] = Param(setab, shown);
    }
  }

  struct NamedKey {
    const char* name;
    KeyEvent key;
  };
  static const NamedKey kKeys[] = {
      {"kcuu1", {scan::kUp, 0, 0}},        {"kcud1", {scan::kDown, 0, 0}},
      {"kcub1", {scan::kLeft, 0, 0}},      {"kcuf1", {scan::kRight, 0, 0}},
      {"kUP", {scan::kUp, 0, kShiftPressed}},   {"kDN", {scan::kDown, 0, kShiftPressed}},
      {"kri", {scan::kUp, 0, kShiftPressed}},   {"kind", {scan::kDown, 0, kShiftPressed}},
      {"kLFT", {scan::kLeft, 0, kShiftPressed}}, {"kRIT", {scan::kRight, 0, kShiftPressed}},
      {"khome", {scan::kHome, 0, 0}},      {"kend", {scan::kEnd, 0, 0}},
      {"kHOM", {scan::kHome, 0, kShiftPressed}}, {"kEND", {scan::kEnd, 0, kShiftPressed}},
      {"kpp", {scan::kPageUp, 0, 0}},      {"knp", {scan::kPageDown, 0, 0}},
      {"kich1", {scan::kInsert, 0, 0}},    {"kdch1", {scan::kDelete, 0, 0}},
      {"kcbt", {scan::kTab, 9, kShiftPressed}},
      {"kf1", {scan::kF1, 0, 0}},          {"kf2", {scan::kF1 + 1, 0, 0}},
      {"kf3", {scan::kF1 + 2, 0, 0}},      {"kf4", {scan::kF1 + 3, 0, 0}},
      {"kf5", {scan::kF1 + 4, 0, 0}},      {"kf6", {scan::kF1 + 5, 0, 0}},
      {"kf7", {scan::kF1 + 6, 0, 0}},      {"kf8", {scan::kF1 + 7, 0, 0}},
      {"kf9", {scan::kF1 + 8, 0, 0}},      {"kf10", {scan::kF10, 0, 0}},
      {"kf11", {scan::kF11, 0, 0}},        {"kf12", {scan::kF12, 0, 0}},
  };
  for (const NamedKey& k : kKeys) {
    if (std::string text = Cap(k.name); !text.empty()) caps.keys_.emplace_back(std::move(text), k.key);
  }
  return caps;
}

std::string TerminalCapabilities::MoveTo(int column, int row) const {
  if (!cup_.empty()) return Param(cup_, row - 1, column - 1);
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  return text;
}

std::string TerminalCapabilities::Colours(int foreground, int background) const {
  std::string text = reset_;
  if (foreground >= 0) {
    if (foreground >= 8 && colourCount_ < 16) text += bold_;
    text += foreground_[foreground & 15];
  }
  if (background >= 0) text += background_[background & 15];
  return text;
}

}  // namespace console
