// One behaviour of the console table (console_contract_test_support.h) on the
// real Windows console, for the test that runs it under wine in a terminal
// (tests/wine_console_contract_test.cc).
//
// Usage: console_contract_windows BEHAVIOUR FOLDER. Keys to type are asked
// for with FOLDER\type-N.txt (tmux key names, one a line); the test types
// them, and this program waits until they stand in the console's input
// buffer. The looks' result goes to FOLDER\result.txt.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "console/console_contract_test_support.h"
#include "console/system_clock.h"
#include "console/windows_console.h"
#include "runtime/utf16_windows.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

/// Key-down records waiting in the console's input buffer, left where they are.
int KeysWaiting() {
  INPUT_RECORD records[256];
  DWORD got = 0;
  if (!PeekConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records, 256, &got)) return -1;
  int keys = 0;
  for (DWORD i = 0; i < got; ++i) {
    keys += records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown ? 1 : 0;
  }
  return keys;
}

class ConsoleTypist : public console::contract::Typist {
 public:
  ConsoleTypist(std::string folder, console::Console& console) : folder_(std::move(folder)), console_(console) {}

  void Type(const std::vector<console::contract::TypedKey>& keys) override {
    const int before = KeysWaiting();
    {
      std::ofstream ask(folder_ + "\\type-" + std::to_string(asked_++) + ".part");
      for (const auto& key : keys) ask << key.name << "\n";
    }
    // Whole before it is seen.
    MoveFileW(runtime::Utf16FromUtf8(folder_ + "\\type-" + std::to_string(asked_ - 1) + ".part").c_str(),
              runtime::Utf16FromUtf8(folder_ + "\\type-" + std::to_string(asked_ - 1) + ".txt").c_str());
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (KeysWaiting() < before + static_cast<int>(keys.size()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }
  void EndInput() override { CloseHandle(GetStdHandle(STD_INPUT_HANDLE)); }
  void EndSignal() override {
    // Wine in a terminal has no control events to generate: the handler is
    // then called as the system calls it, on a thread of its own.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
      std::thread([] { console::ConsoleControlHandler(CTRL_BREAK_EVENT); }).join();
    }
    // The handler runs on a thread of its own: done once the console has heard it.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!console_.EndRequested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  std::string folder_;
  console::Console& console_;
  int asked_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const console::contract::Behaviour* behaviour = console::contract::Find(runtime::Utf8FromUtf16(argv[1]));
  if (behaviour == nullptr) return 2;
  const std::string folder = runtime::Utf8FromUtf16(argv[2]);
  std::string seen;
  {
    console::WindowsConsole console;
    console::SystemClock clock;
    ConsoleTypist typist(folder, console);
    seen = console::contract::Run(*behaviour, console, clock, typist);
  }
  std::ofstream(folder + "\\result.part") << seen;
  MoveFileW(runtime::Utf16FromUtf8(folder + "\\result.part").c_str(),
            runtime::Utf16FromUtf8(folder + "\\result.txt").c_str());
  return 0;
}
