/*
 * Runs the check on Windows in the same order as elsewhere: headline, service log, then a scope
 * that holds a WindowsConsole wrapped in a CheckConsole, a system clock and a WindowsDevice while
 * session::RunCheck works. Inside that scope it records whether the console was closed or
 * signalled, takes the line-loss notice, and ends the log. After the scope it turns a failed
 * open's error code into the system's words and prints the result.
 */
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/check_command.h"
#include "app/check_console.h"
#include "app/check_report.h"
#include "app/command_line.h"
#include "console/system_clock.h"
#include "console/console_windows.h"
#include "runtime/utf16_windows.h"
#include "serial/port_windows.h"
#include "serial/ports_file.h"
#include "session/check.h"

namespace app {

namespace {

/// The system's words for a Windows error code.
std::string SystemErrorText(int code) {
  // FormatMessageW allocates the buffer itself with the ALLOCATE_BUFFER flag, so the text is freed
  // with LocalFree after it has been copied.
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  LocalFree(text);
  // System messages end in a period and a line break. Trailing newlines, carriage returns, spaces
  // and periods are removed, so a message ending in ".\r\n" loses those three characters.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  // A code with no system message becomes, for example, "error 1234".
  return words.empty() ? "error " + std::to_string(code) : runtime::Utf8FromUtf16(words);
}

}  // namespace

int RunCheckCommand(int port, bool json, const SessionLabels& labels) {
  CheckContext context;
  context.mapping = serial::MappingFor(port);
  // Said before the line is touched; a JSON document keeps standard output to itself.
  PrintText(json ? stderr : stdout, CheckHeadline(context.mapping));
  std::optional<servicelog::ServiceLog> log = OpenServiceLog(labels, servicelog::RunKind::Check);
  if (log) log->Note("check", CheckNote(context.mapping));
  session::SessionObserver& events = log ? static_cast<session::SessionObserver&>(*log) : session::SessionObserver::None();
  session::CheckResult result;
  std::string lineLost;
  {
    // The console is restored when this scope ends, before the result is printed.
    console::WindowsConsole screen;
    DWORD mode = 0;
    // GetConsoleMode succeeds only when standard input is a console. Redirected or closed input
    // from a job fails the call, and the check then runs without an operator.
    const bool interactive = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    CheckConsole keys(screen, interactive,
                      {[&screen] { return screen.EndSignalled(); },
                       [&screen](std::chrono::milliseconds timeout) {
                         // In short steps: Ctrl+C is seen within one of them.
                         for (auto left = timeout; left.count() > 0 && !screen.EndSignalled();
                              left -= std::chrono::milliseconds(20)) {
                           Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 20)));
                         }
                       },
                       // Without a console input only the control handler's event is watched.
                       [&screen] { return screen.StopHandles(); }, [] {}});
    console::SystemClock clock;
    serial::WindowsDevice device;
    result = session::RunCheck(keys, clock, device, port, events, log ? &*log : nullptr);
    // Read inside the scope, while the console that caught the end still exists.
    context.consoleClosed = screen.EndSignalled();
    lineLost = device.LossNotice();
    // The log ends inside the scope, before the console is given up, with "signal", "Esc" or
    // "check" and the console's name for the end event.
    if (log) {
      log->End(context.consoleClosed ? "signal" : result.stopped ? "Esc" : "check", result.Status(),
               screen.EndEventName());
    }
  }
  if (!result.opened && result.openStatus != 0) context.openError = SystemErrorText(result.openStatus);
  // The result's status alone decides the exit status here, with no offset for a signal.
  context.status = result.Status();
  PrintText(stdout, json ? CheckJson(result, context) : CheckText(result, context));
  if (!lineLost.empty()) PrintText(stderr, serial::VisibleText(lineLost) + "\n");
  SayServiceLogProblem(log);
  return context.status;
}

}  // namespace app
