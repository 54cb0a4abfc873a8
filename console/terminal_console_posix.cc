#include "console/terminal_console_posix.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "console/line_editor.h"
#include "console/terminal_restore_posix.h"

namespace console {

namespace {

using namespace std::chrono_literals;

// How long the rest of an escape sequence may take before a lone Esc is meant.
constexpr auto kEscapeTimeout = 25ms;
// How long the terminal may take to report the cursor position at start.
constexpr auto kCursorReportTimeout = 200ms;
constexpr std::size_t kOutputChunk = 8192;
constexpr char kEsc = 27;
// Reads of 256 bytes taken in by one look at the terminal.
constexpr int kMostBatchesAtOnce = 64;

int MillisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000000));
}

void SleepFor(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  timespec left{static_cast<time_t>(duration.count() / 1000), static_cast<long>(duration.count() % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Finds "ESC [ row ; column R" in `bytes`, removes it and returns the place.
std::optional<CursorPlace> TakeCursorReport(std::string& bytes) {
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
    std::size_t i = start + 2;
    int numbers[2] = {0, 0};
    int index = 0;
    bool digits = false;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9') {
        numbers[index] = std::min(numbers[index] * 10 + (c - '0'), 9999);
        digits = true;
      } else if (c == ';' && index == 0 && digits) {
        index = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < bytes.size() && bytes[i] == 'R' && index == 1 && digits) {
      bytes.erase(start, i + 1 - start);
      return CursorPlace{numbers[1], numbers[0]};
    }
  }
  return std::nullopt;
}

struct WindowSize {
  int columns, rows;
};

std::optional<WindowSize> WindowSizeOf(int inputFd, int outputFd) {
  winsize size{};
  if ((ioctl(outputFd, TIOCGWINSZ, &size) == 0 || ioctl(inputFd, TIOCGWINSZ, &size) == 0) && size.ws_col > 0 &&
      size.ws_row > 0) {
    return WindowSize{size.ws_col, size.ws_row};
  }
  return std::nullopt;
}

// The console alive now, for the exit() hook that writes its last output.
TerminalConsole* g_active = nullptr;

void FlushAtExit() {
  if (g_active != nullptr) g_active->Flush();
}

}  // namespace

int TerminalColumns(int inputFd, int outputFd) {
  const std::optional<WindowSize> size = WindowSizeOf(inputFd, outputFd);
  return size ? size->columns : 0;
}

bool TerminalPlacesCursor(int outputFd) {
  return isatty(outputFd) == 0 || TerminalCapabilities::FromTerminfo(outputFd).PlacesCursor();
}

TerminalConsole::TerminalConsole() : TerminalConsole(STDIN_FILENO, STDOUT_FILENO) {}

TerminalConsole::TerminalConsole(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      glyphs_(LocaleIsUtf8() ? GlyphMode::Utf8 : GlyphMode::Ascii),  // main sets the locale
      caps_(TerminalCapabilities::FromTerminfo(outputFd)),
      decoder_(glyphs_ == GlyphMode::Utf8) {
  for (const auto& [bytes, key] : caps_.Keys()) decoder_.AddSequence(bytes, key);
  ReadWindowSize();
  decideFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  inputIsTerminal_ = isatty(inputFd_) != 0 && tcgetattr(inputFd_, &originalModes_) == 0;
  if (inputIsTerminal_) {
    lineFeedReturns_ = (originalModes_.c_oflag & OPOST) != 0 && (originalModes_.c_oflag & ONLCR) != 0;
    char subcode = 6;  // TIOCLINUX 6: the shift state of the virtual console
    linuxConsole_ = ioctl(inputFd_, TIOCLINUX, &subcode) == 0;
  }
  outputIsTerminal_ = isatty(outputFd_) != 0;
  terminal_restore::Arm(inputFd_, inputIsTerminal_ ? &originalModes_ : nullptr, outputFd_,
                        outputIsTerminal_ ? caps_.Restore() : std::string());
  // Registered after the restore hook, so on exit() it runs first.
  static const bool flushRegistered = std::atexit(FlushAtExit) == 0;
  (void)flushRegistered;
  g_active = this;
  if (inputIsTerminal_) {
    EnterRawMode();
    if (outputIsTerminal_) AskCursorPosition();
  }
}

TerminalConsole::~TerminalConsole() {
  if (decideFd_ >= 0) close(decideFd_);
  g_active = nullptr;
  if (outputIsTerminal_ && tooNarrow_) {
    // The note stays; the shell's prompt starts below it.
    tooNarrow_ = false;
    output_ = caps_.Restore() + "\r\n";
  } else if (outputIsTerminal_) {
    output_ += caps_.Restore();
    // The shell's prompt should start on a line of its own, in its own colours.
    if (screen_.Column() != 1 || screen_.WrapPending()) output_ += "\r\n";
  }
  Flush();
  terminal_restore::Disarm();
}

void TerminalConsole::EnterRawMode() {
  termios raw = originalModes_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  // Reads come after poll() said there is input: one byte is enough.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(inputFd_, TCSANOW, &raw);
}

void TerminalConsole::AskCursorPosition() {
  output_ += "\x1b[6n";
  Flush();
  const auto deadline = std::chrono::steady_clock::now() + kCursorReportTimeout;
  for (;;) {
    if (const std::optional<CursorPlace> place = TakeCursorReport(input_)) {
      screen_.MoveTo(std::min(place->column, screen_.Columns()), std::min(place->row, screen_.Rows()));
      return;
    }
    if (keys_.Ended()) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      lateCursorReport_ = true;  // a slow terminal's answer must not read as a key later
      return;
    }
    pollfd fd{inputFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, MillisecondsUntil(deadline));
    if (ready > 0) ReadInput();
  }
}

void TerminalConsole::ReadWindowSize() {
  const std::optional<WindowSize> size = WindowSizeOf(inputFd_, outputFd_);
  screen_.Resize(size ? size->columns : 80, size ? size->rows : 24);
}

int TerminalConsole::EndSignal() const { return terminal_restore::EndSignal(); }

void TerminalConsole::ApplyColours() {
  screen_.SetColours(foreground_, background_);
  if (foreground_ == shownForeground_ && background_ == shownBackground_) return;
  output_ += caps_.Colours(foreground_, background_);
  shownForeground_ = foreground_;
  shownBackground_ = background_;
}

void TerminalConsole::Emit(char c) {
  switch (c) {
    case '\r':
      output_.push_back(c);
      screen_.CarriageReturn();
      return;
    case '\n':
      output_.push_back(c);
      screen_.LineFeed(lineFeedReturns_);
      return;
    case '\b':
      output_.push_back(c);
      screen_.Backspace();
      return;
    case '\a':
      output_.push_back(c);
      return;
    case '\t':
      output_.push_back(c);
      screen_.Tab();
      return;
    default:
      // Every other byte, control codes and Esc included, is a glyph: nothing
      // written can turn into a terminal command.
      EmitGlyph(c);
      return;
  }
}

void TerminalConsole::EmitGlyph(char c) {
  const auto glyph = static_cast<uint8_t>(c);
  output_ += GlyphBytes(glyph, glyphs_);
  screen_.Put(glyph);
}

void TerminalConsole::Write(std::string_view text) {
  HandleSignals();
  ApplyColours();
  for (char c : text) Emit(c);
  if (output_.size() >= kOutputChunk) Flush();
}

void TerminalConsole::WriteGlyphs(std::string_view text) {
  HandleSignals();
  ApplyColours();
  for (char c : text) EmitGlyph(c);
  if (output_.size() >= kOutputChunk) Flush();
}

void TerminalConsole::Flush() {
  if (!tooNarrow_) Send(output_);
  output_.clear();
}

void TerminalConsole::Send(std::string_view bytes) {
  if (outputGone_) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd fd{outputFd_, POLLOUT, 0};
      poll(&fd, 1, 100);
    } else {
      outputGone_ = true;  // hung up: the output has nowhere to go
      break;
    }
  }
}

void TerminalConsole::FollowTerminal() {
  const bool resized = terminal_restore::TakeResized();
  const bool continued = terminal_restore::TakeContinued();
  if (!resized && !continued) return;
  if (continued && inputIsTerminal_) {
    // Armed first: a fatal signal from here on finds the terminal raw.
    terminal_restore::Rearm();
    EnterRawMode();
  }
  if (!outputIsTerminal_) {
    if (resized) ReadWindowSize();  // nothing to draw: only the cursor model follows
    return;
  }
  const std::optional<WindowSize> size = WindowSizeOf(inputFd_, outputFd_);
  if (size && size->columns < kMinimumColumns) {
    // The screens' places would not hold; the session goes on unseen until
    // the window is wide enough again.
    if (!tooNarrow_ || continued) ShowTooNarrow();
    return;
  }
  tooNarrow_ = false;
  if (size) screen_.Resize(size->columns, size->rows);
  Repaint();
}

void TerminalConsole::Repaint() {
  int foreground = -2, background = -2;  // nothing shown yet: the first cell sets its colours
  auto paint = [&](int column, int row) {
    const ScreenCell& cell = screen_.At(column, row);
    if (cell.foreground != foreground || cell.background != background) {
      foreground = cell.foreground;
      background = cell.background;
      output_ += caps_.Colours(foreground, background);
    }
    output_ += GlyphBytes(cell.glyph, glyphs_);
  };
  for (int row = 1; row <= screen_.Rows(); ++row) {
    output_ += caps_.MoveTo(1, row);
    for (int column = 1; column <= screen_.Columns(); ++column) paint(column, row);
  }
  if (screen_.WrapPending()) {
    // Drawn again, the last column's character leaves the terminal waiting to wrap, as before.
    output_ += caps_.MoveTo(screen_.Columns(), screen_.Row());
    paint(screen_.Columns(), screen_.Row());
  } else {
    output_ += caps_.MoveTo(screen_.Column(), screen_.Row());
  }
  shownForeground_ = foreground;
  shownBackground_ = background;
  Flush();
}

void TerminalConsole::ShowTooNarrow() {
  output_.clear();  // the copy holds it; it is drawn once the window is wide enough
  Send(caps_.Colours(-1, -1) + caps_.ClearScreen() + "Terminal too narrow: " + std::to_string(kMinimumColumns) +
       " columns needed");
  shownForeground_ = shownBackground_ = -1;
  tooNarrow_ = true;
}

void TerminalConsole::ClrScr() {
  ApplyColours();  // the terminal clears in the current background
  output_ += caps_.ClearScreen();
  screen_.Clear();
}

void TerminalConsole::GotoXY(int column, int row) {
  HandleSignals();
  if (screen_.MoveTo(column, row)) output_ += caps_.MoveTo(column, row);
}

void TerminalConsole::HandleSignals() {
  if (!terminal_restore::EndSignalled() || keys_.Ended()) return;
  ReadWaiting();  // what was typed before the signal counts
  EndInput();
}

void TerminalConsole::EndInput() {
  if (keys_.Ended()) return;
  DecodeInput(lastInput_ + kEscapeTimeout);  // what came before the end counts as typed
  input_.clear();
  keys_.End(std::chrono::steady_clock::now());
}

void TerminalConsole::ReadInput() {
  char buffer[256];
  for (;;) {
    const ssize_t n = read(inputFd_, buffer, sizeof buffer);
    if (n > 0) {
      input_.append(buffer, static_cast<std::size_t>(n));
      lastInput_ = std::chrono::steady_clock::now();
      if (lateCursorReport_ && TakeCursorReport(input_)) lateCursorReport_ = false;
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    EndInput();  // 0: end of file; EIO: the terminal hung up
    return;
  }
}

void TerminalConsole::DecodeInput(SteadyTime now) {
  const bool overdue = now - lastInput_ >= kEscapeTimeout;
  while (!input_.empty()) {
    const DecodeResult result = decoder_.Decode(input_, overdue);
    if (result.status == DecodeStatus::NeedMore) return;
    if (result.status == DecodeStatus::Key) {
      KeyEvent key = result.key;
      if (linuxConsole_) {
        char subcode = 6;
        if (ioctl(inputFd_, TIOCLINUX, &subcode) == 0 && (subcode & 1) != 0) key.state |= kShiftPressed;
      }
      keys_.Push(key);
    }
    input_.erase(0, result.length);
  }
}

void TerminalConsole::ReadWaiting() {
  // Bounded: a paste of any size is taken in over several calls.
  for (int batch = 0; batch < kMostBatchesAtOnce && !keys_.Ended(); ++batch) {
    pollfd fd{inputFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      EndInput();  // the input cannot be waited on
      return;
    }
    if (ready == 0) return;
    if ((fd.revents & POLLIN) != 0) {
      ReadInput();
    } else {
      EndInput();  // hung up or gone
      return;
    }
  }
}

bool TerminalConsole::Pump(std::optional<SteadyTime> deadline, const std::vector<std::intptr_t>& watched) {
  for (;;) {
    HandleSignals();
    FollowTerminal();
    ReadWaiting();
    const SteadyTime now = std::chrono::steady_clock::now();
    DecodeInput(now);
    if (!keys_.Empty()) return true;
    if (keys_.Ended()) return keys_.RepeatEndedEsc(now);
    if (deadline && now >= *deadline) return false;

    int waitMs = -1;
    if (!input_.empty()) waitMs = MillisecondsUntil(lastInput_ + kEscapeTimeout);
    if (deadline) {
      const int untilDeadline = MillisecondsUntil(*deadline);
      waitMs = waitMs < 0 ? untilDeadline : std::min(waitMs, untilDeadline);
    }
    // Sleeps until input, a signal, a watched descriptor's hang-up or error
    // (its data is not asked for), or the time-out; what came is taken in at
    // the top of the loop.
    std::vector<pollfd> fds = {{inputFd_, POLLIN, 0}};
    if (terminal_restore::WakeFd() >= 0) fds.push_back({terminal_restore::WakeFd(), POLLIN, 0});
    const std::size_t firstWatched = fds.size();
    for (const std::intptr_t fd : watched) fds.push_back({static_cast<int>(fd), POLLRDHUP, 0});
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), waitMs);
    if (ready < 0 && errno != EINTR) EndInput();  // the input cannot be waited on
    if (ready > 0 && firstWatched > 1 && fds[1].revents != 0) terminal_restore::DrainWake();
    if (ready > 0) {
      for (std::size_t i = firstWatched; i < fds.size(); ++i) {
        if (fds[i].revents != 0) return false;
      }
    }
  }
}

KeyEvent TerminalConsole::NextKey() {
  Flush();
  if (keys_.Empty() && !keys_.Ended()) Pump(std::nullopt);
  return keys_.Pop();
}

bool TerminalConsole::KeyPressed() {
  if (!output_.empty()) Flush();
  if (keys_.ScanCodePending() || Pump(std::chrono::steady_clock::now())) return true;
  // Bytes of a key sequence still arriving make a key within their short
  // time-out: waited for, so that a flush drops them too.
  return !input_.empty() && Pump(lastInput_ + kEscapeTimeout);
}

char TerminalConsole::ReadKey() { return keys_.ReadKey([this] { return NextKey(); }); }

KeyEvent TerminalConsole::ReadKeyEvent() { return keys_.ReadKeyEvent([this] { return NextKey(); }); }

bool TerminalConsole::WaitForKey(std::chrono::milliseconds timeout) {
  Flush();
  if (keys_.ScanCodePending()) return true;
  HandleSignals();
  if (keys_.Drained()) {
    // Nothing can be typed any more: wait without spinning, up to the next Esc.
    SleepFor(keys_.EndedWait(std::chrono::steady_clock::now(), timeout));
    return keys_.RepeatEndedEsc(std::chrono::steady_clock::now());
  }
  return Pump(std::chrono::steady_clock::now() + timeout);
}

bool TerminalConsole::WaitForKeyWatching(const std::vector<std::intptr_t>& watched,
                                         std::optional<std::chrono::milliseconds> timeout) {
  Flush();
  if (keys_.ScanCodePending()) return true;
  HandleSignals();
  // After the end a read gives Esc at once.
  if (keys_.Drained()) return true;
  return Pump(timeout ? std::optional<SteadyTime>(std::chrono::steady_clock::now() + *timeout) : std::nullopt, watched);
}

bool TerminalConsole::EndRequested() {
  HandleSignals();
  ReadWaiting();  // a hang-up is seen when the terminal is looked at
  return keys_.Ended();
}

bool TerminalConsole::TakeEsc() {
  if (!output_.empty()) Flush();
  // The pipe first: a signal that comes after it was emptied writes again.
  terminal_restore::DrainWake();
  HandleSignals();
  ReadWaiting();
  const SteadyTime now = std::chrono::steady_clock::now();
  DecodeInput(now);
  if (input_.size() == 1 && input_[0] == kEsc) DecodeInput(lastInput_ + kEscapeTimeout);  // a lone Esc: the stop
  const bool taken = keys_.TakeEsc(now);
  ArmDecision();
  return taken;
}

void TerminalConsole::ArmDecision() {
  if (decideFd_ < 0) return;
  std::uint64_t expired = 0;
  [[maybe_unused]] const ssize_t n = read(decideFd_, &expired, sizeof expired);  // whatever fired is taken in
  itimerspec when{};  // zero: disarmed
  // Another look at the terminal may have taken in an Esc, or bytes not yet
  // decided: TakeEsc takes an Esc at once, a lone Esc byte too, and the start
  // of a sequence once it is overdue.
  const bool escWaits = keys_.HasEsc() || input_ == std::string(1, kEsc);
  if (escWaits || (!input_.empty() && !keys_.Ended())) {
    const SteadyTime at = escWaits ? std::chrono::steady_clock::now() : lastInput_ + kEscapeTimeout;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  timerfd_settime(decideFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

std::vector<std::intptr_t> TerminalConsole::StopHandles() {
  std::vector<std::intptr_t> handles;
  // After the end the descriptor may read as ready for good: not watched.
  if (!keys_.Ended()) handles.push_back(inputFd_);
  if (terminal_restore::WakeFd() >= 0) handles.push_back(terminal_restore::WakeFd());
  ArmDecision();
  if (decideFd_ >= 0) handles.push_back(decideFd_);
  return handles;
}

std::string TerminalConsole::ReadLine() {
  const TypedLine line = EditLine(
      *this, {[this] { return NextKey(); }, [this] { return keys_.Drained(); },
              "\x03\x04",  // Ctrl+C, Ctrl+D
              [this](char c) {
                ApplyColours();
                output_ += GlyphBytes(static_cast<uint8_t>(c), glyphs_);
                const CursorPlace drawn = screen_.Put(static_cast<uint8_t>(c));
                return EchoPlace{drawn.column, drawn.row + screen_.ScrolledLines()};
              }});
  if (line.endsInput) EndInput();
  Write("\r\n");
  Flush();
  return line.text;
}

}  // namespace console
