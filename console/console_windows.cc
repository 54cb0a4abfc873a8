#include "console/console_windows.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

#include "console/line_editor.h"
#include "console/scan_codes.h"
#include "console/text_windows.h"
#include "runtime/utf16_windows.h"

namespace console {

namespace {

// What the console was before the program changed it, for the one restore.
struct SavedConsole {
  HANDLE input = nullptr, output = nullptr;
  bool inputMode = false, outputState = false;
  DWORD originalInputMode = 0, originalOutputMode = 0;
  WORD attributes = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

SavedConsole g_saved;
std::atomic<bool> g_armed{false};
std::atomic<bool> g_endSignalled{false};
std::atomic<DWORD> g_endEvent{0};  // the first control event that ended the session
// Ctrl+C is a key while the program reads the console's keys itself: a
// Ctrl+C event (wine makes one of a terminal's interrupt) is counted here and
// queued as the key by the console's own thread.
std::atomic<bool> g_ctrlCIsAKey{false};
std::atomic<int> g_ctrlCKeys{0};
HANDLE g_wake = nullptr;      // set by the control handler: wakes a blocked wait
HANDLE g_restored = nullptr;  // set once the console is restored
std::terminate_handler g_previousTerminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

/// Puts the console back as it was; once, whoever calls first.
void RestoreConsole() {
  if (!g_armed.exchange(false)) return;
  if (g_saved.outputState) {
    SetConsoleTextAttribute(g_saved.output, g_saved.attributes);
    // The shell's prompt should start on a line of its own, in its own colours.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(g_saved.output, &info) && info.dwCursorPosition.X != 0) {
      DWORD written = 0;
      WriteConsoleW(g_saved.output, L"\r\n", 2, &written, nullptr);
    }
    SetConsoleCursorInfo(g_saved.output, &g_saved.cursor);
    SetConsoleMode(g_saved.output, g_saved.originalOutputMode);
  }
  if (g_saved.inputMode) SetConsoleMode(g_saved.input, g_saved.originalInputMode);
  if (g_restored != nullptr) SetEvent(g_restored);
}

BOOL WINAPI OnControl(DWORD type) {
  if (type == CTRL_C_EVENT && g_ctrlCIsAKey) {
    ++g_ctrlCKeys;
    if (g_wake != nullptr) SetEvent(g_wake);
    return TRUE;
  }
  if (!g_endSignalled.exchange(true)) g_endEvent = type;
  if (g_wake != nullptr) SetEvent(g_wake);
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window, log-off, shut-down: the process ends as soon as this
  // returns, so the exit steps get their time first (the system still ends
  // the process after its own grace time).
  if (g_restored != nullptr) WaitForSingleObject(g_restored, INFINITE);
  return TRUE;
}

}  // namespace

BOOL WINAPI ConsoleControlHandler(DWORD type) { return OnControl(type); }

namespace {

LONG WINAPI OnFault(EXCEPTION_POINTERS* fault) {
  RestoreConsole();
  return g_previousFilter != nullptr ? g_previousFilter(fault) : EXCEPTION_CONTINUE_SEARCH;
}

void OnTerminate() {
  RestoreConsole();
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

DWORD MillisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, 1000000));
}

// The C key's scan code: Ctrl+C as a key event.
constexpr uint16_t kCtrlCScanCode = 46;

/// True for a byte shown as a glyph; false for the controls the console acts on.
bool IsGlyph(char c) { return c != '\r' && c != '\n' && c != '\b' && c != '\a' && c != '\t'; }

}  // namespace

WindowsConsole::WindowsConsole()
    : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  g_saved = SavedConsole{};
  g_saved.input = input_;
  g_saved.output = output_;
  inputIsConsole_ = GetConsoleMode(input_, &g_saved.originalInputMode) != 0;
  g_saved.inputMode = inputIsConsole_;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  outputIsConsole_ = GetConsoleScreenBufferInfo(output_, &info) != 0 &&
                     GetConsoleMode(output_, &g_saved.originalOutputMode) != 0 &&
                     GetConsoleCursorInfo(output_, &g_saved.cursor) != 0;
  g_saved.outputState = outputIsConsole_;
  if (outputIsConsole_) {
    originalAttributes_ = info.wAttributes;
    shownAttributes_ = info.wAttributes;
    g_saved.attributes = info.wAttributes;
    originTop_ = info.srWindow.Top;
    screenTop_ = info.srWindow.Top;
    rows_ = std::max(1, info.srWindow.Bottom - info.srWindow.Top + 1);
  }
  if (g_wake == nullptr) g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_restored == nullptr) g_restored = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(g_wake);
  ResetEvent(g_restored);
  g_endSignalled = false;
  g_endEvent = 0;
  g_ctrlCKeys = 0;
  g_ctrlCIsAKey = inputIsConsole_;
  g_armed = true;
  static const bool hooksRegistered = [] {
    std::atexit(RestoreConsole);
    g_previousTerminate = std::set_terminate(OnTerminate);
    g_previousFilter = SetUnhandledExceptionFilter(OnFault);
    return true;
  }();
  (void)hooksRegistered;
  SetConsoleCtrlHandler(OnControl, TRUE);
  if (inputIsConsole_) {
    // Keys one by one without echo, Ctrl+C among them (processed input off:
    // the menu beeps at it, as on a terminal). Ctrl+Break stays a signal.
    // Mouse and window events are not asked for.
    SetConsoleMode(input_, 0);
  }
  if (outputIsConsole_) {
    SetConsoleMode(output_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  }
}

WindowsConsole::~WindowsConsole() {
  g_ctrlCIsAKey = false;
  RestoreConsole();
  SetConsoleCtrlHandler(OnControl, FALSE);
}

std::optional<CONSOLE_SCREEN_BUFFER_INFO> WindowsConsole::BufferInfo() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!outputIsConsole_ || !GetConsoleScreenBufferInfo(output_, &info)) return std::nullopt;
  return info;
}

void WindowsConsole::ApplyColours() {
  if (!outputIsConsole_) return;
  const int foreground = foreground_ >= 0 ? foreground_ : originalAttributes_ & 15;
  const int background = background_ >= 0 ? background_ : (originalAttributes_ >> 4) & 15;
  const WORD attributes = Attribute(foreground, background);
  if (attributes == shownAttributes_) return;
  SetConsoleTextAttribute(output_, attributes);
  shownAttributes_ = attributes;
}

void WindowsConsole::WriteRun(std::wstring_view run, bool glyphs) {
  const auto before = BufferInfo();
  DWORD written = 0;
  WriteConsoleW(output_, run.data(), static_cast<DWORD>(run.size()), &written, nullptr);
  const auto after = BufferInfo();
  if (!before || !after) return;
  // The lines the cursor had to go down; when it went down fewer, the full
  // buffer moved up under it by the rest.
  long expected = 0;
  if (!glyphs) {
    expected = run == L"\n" ? 1 : 0;
  } else {
    const long width = std::max<long>(1, before->dwSize.X);
    const long end = before->dwCursorPosition.X + static_cast<long>(run.size());
    // At the exact end of a line the console may wrap at once or with the next character.
    expected = end % width == 0 && after->dwCursorPosition.X != 0 ? (end - 1) / width : end / width;
  }
  const long moved = after->dwCursorPosition.Y - before->dwCursorPosition.Y;
  if (expected > moved) bufferScrolls_ += expected - moved;
  // The window follows the cursor: so does the program's screen.
  if (after->dwCursorPosition.Y > screenTop_ + rows_ - 1) {
    screenTop_ = static_cast<SHORT>(after->dwCursorPosition.Y - rows_ + 1);
  }
}

void WindowsConsole::WriteRedirected(std::wstring_view wide) {
  // Redirected output gets the glyphs as UTF-8.
  const std::string bytes = runtime::Utf8FromUtf16(wide);
  DWORD written = 0;
  WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WindowsConsole::Write(std::string_view text) {
  TakeEndSignal();
  if (text.empty()) return;
  if (!outputIsConsole_) {
    WriteRedirected(ScreenText(text));
    return;
  }
  ApplyColours();
  // Runs of glyphs and single controls, so the lines each one moved the
  // cursor can be checked.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start + 1;
    const bool glyphs = IsGlyph(text[start]);
    if (glyphs) {
      while (end < text.size() && IsGlyph(text[end])) ++end;
    }
    WriteRun(ScreenText(text.substr(start, end - start)), glyphs);
    start = end;
  }
}

void WindowsConsole::WriteGlyphs(std::string_view text) {
  TakeEndSignal();
  if (text.empty()) return;
  if (!outputIsConsole_) {
    WriteRedirected(GlyphText(text));
    return;
  }
  ApplyColours();
  WriteRun(GlyphText(text), true);
}

void WindowsConsole::ClrScr() {
  const auto info = BufferInfo();
  if (!info) return;
  ApplyColours();
  // The program's screen is the window's height from its top row.
  screenTop_ = std::min<SHORT>(screenTop_, static_cast<SHORT>(std::max(0, info->dwSize.Y - rows_)));
  const COORD home{0, screenTop_};
  const DWORD cells = static_cast<DWORD>(info->dwSize.X) * static_cast<DWORD>(rows_);
  DWORD done = 0;
  FillConsoleOutputCharacterW(output_, L' ', cells, home, &done);
  FillConsoleOutputAttribute(output_, shownAttributes_, cells, home, &done);
  SetConsoleCursorPosition(output_, home);
}

void WindowsConsole::GotoXY(int column, int row) {
  TakeEndSignal();
  const auto info = BufferInfo();
  if (!info || column < 1 || row < 1 || column > info->dwSize.X || row > rows_) return;
  const int y = screenTop_ + row - 1;
  if (y >= info->dwSize.Y) return;
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(y)});
}

int WindowsConsole::WhereX() {
  const auto info = BufferInfo();
  return info ? info->dwCursorPosition.X + 1 : 1;
}

int WindowsConsole::WhereY() {
  const auto info = BufferInfo();
  return info ? std::max(1, info->dwCursorPosition.Y - screenTop_ + 1) : 1;
}

long WindowsConsole::ScrolledLines() { return (screenTop_ - originTop_) + bufferScrolls_; }

bool WindowsConsole::EndSignalled() const { return g_endSignalled; }

std::string WindowsConsole::EndEventName() const {
  if (!g_endSignalled) return {};
  switch (g_endEvent.load()) {
    case CTRL_C_EVENT: return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT: return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
    default: return "console event " + std::to_string(g_endEvent.load());
  }
}

void WindowsConsole::TakeEndSignal() {
  if (!g_endSignalled || keys_.Ended()) return;
  ReadInput();  // what was typed before the signal counts
  EndInput();
}

void WindowsConsole::EndInput() { keys_.End(std::chrono::steady_clock::now()); }

void WindowsConsole::ReadInput() {
  if (!inputIsConsole_) {
    EndInput();  // no console to type on: the same as a terminal that went away
    return;
  }
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting)) {
      EndInput();
      return;
    }
    if (waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, std::min<DWORD>(waiting, 64), &got)) {
      EndInput();
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;  // mouse, focus, size, menu
      const std::optional<KeyEvent> key = KeyFromRecord(records[i].Event.KeyEvent);
      if (!key) continue;
      for (WORD n = std::max<WORD>(1, records[i].Event.KeyEvent.wRepeatCount); n > 0; --n) keys_.Push(*key);
    }
  }
}

void WindowsConsole::TakeWake() {
  // The event first: a control event that comes after it was reset sets it again.
  if (g_wake != nullptr) ResetEvent(g_wake);
  TakeEndSignal();
  if (keys_.Ended()) return;
  ReadInput();
  for (int n = g_ctrlCKeys.exchange(0); n > 0; --n) keys_.Push(KeyEvent{kCtrlCScanCode, 3, kCtrlPressed});
}

bool WindowsConsole::Pump(std::optional<SteadyTime> deadline) {
  for (;;) {
    TakeWake();
    const SteadyTime now = std::chrono::steady_clock::now();
    if (!keys_.Empty()) return true;
    if (keys_.Ended()) return keys_.RepeatEndedEsc(now);
    if (deadline && now >= *deadline) return false;
    // Blocks on the console input and the control handler's event: no spinning.
    const HANDLE handles[2] = {input_, g_wake};
    const DWORD wait = deadline ? MillisecondsUntil(*deadline) : INFINITE;
    if (WaitForMultipleObjects(2, handles, FALSE, wait) == WAIT_FAILED) EndInput();
  }
}

KeyEvent WindowsConsole::NextKey() {
  if (keys_.Empty() && !keys_.Ended()) Pump(std::nullopt);
  return keys_.Pop();
}

bool WindowsConsole::KeyPressed() {
  return keys_.ScanCodePending() || Pump(std::chrono::steady_clock::now());
}

char WindowsConsole::ReadKey() { return keys_.ReadKey([this] { return NextKey(); }); }

KeyEvent WindowsConsole::ReadKeyEvent() { return keys_.ReadKeyEvent([this] { return NextKey(); }); }

bool WindowsConsole::WaitForKey(std::chrono::milliseconds timeout) {
  if (keys_.ScanCodePending()) return true;
  TakeEndSignal();
  if (keys_.Drained()) {
    // Nothing can be typed any more: wait without spinning, up to the next Esc.
    Sleep(static_cast<DWORD>(keys_.EndedWait(std::chrono::steady_clock::now(), timeout).count()));
    return keys_.RepeatEndedEsc(std::chrono::steady_clock::now());
  }
  return Pump(std::chrono::steady_clock::now() + timeout);
}

bool WindowsConsole::EndRequested() {
  TakeEndSignal();
  if (!keys_.Ended()) ReadInput();  // a console that cannot be read any more is seen here
  return keys_.Ended();
}

bool WindowsConsole::TakeEsc() {
  TakeWake();
  return keys_.TakeEsc(std::chrono::steady_clock::now());
}

std::vector<std::intptr_t> WindowsConsole::StopHandles() {
  // After the end nothing new can come: the handles would stay signalled.
  if (keys_.Ended()) return {};
  std::vector<std::intptr_t> handles;
  if (inputIsConsole_) handles.push_back(reinterpret_cast<std::intptr_t>(input_));
  if (g_wake != nullptr) {
    // An Esc another look took in already waits for TakeEsc: wake at once.
    if (keys_.HasEsc()) SetEvent(g_wake);
    handles.push_back(reinterpret_cast<std::intptr_t>(g_wake));
  }
  return handles;
}

std::string WindowsConsole::ReadLine() {
  const TypedLine line = EditLine(*this, {[this] { return NextKey(); }, [this] { return keys_.Drained(); },
                                          "\x03\x04\x1a",  // Ctrl+C, Ctrl+D, Ctrl+Z
                                          [this](char c) {
                                            const EchoPlace place{WhereX(), WhereY() + ScrolledLines()};
                                            Write(std::string_view(&c, 1));
                                            return place;
                                          }});
  if (line.endsInput) EndInput();
  Write("\r\n");
  return line.text;
}

}  // namespace console
