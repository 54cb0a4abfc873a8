// One behaviour of the console table (console_contract_test_support.h) on the
// real Windows console, for the test that runs it under wine in a terminal
// (tests/wine_console_contract_test.cc).
//
// Usage: console_contract_windows BEHAVIOUR FOLDER (or StopHandles: what a
// line's wait sees of the console's stop handles). Keys to type are asked
// for with FOLDER\type-N.txt (tmux key names, one a line); the test types
// them, and this program waits until they stand in the console's input
// buffer. The looks' result goes to FOLDER\result.txt.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_contract_test_support.h"
#include "console/system_clock.h"
#include "console/console_windows.h"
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

/// "H1" while one of the stop handles is signalled, "H0" when none is, "H-"
/// when there are none.
std::string Signalled(console::Console& console) {
  const std::vector<std::intptr_t> handles = console.StopHandles();
  if (handles.empty()) return "H-";
  std::vector<HANDLE> waitable;
  for (const std::intptr_t handle : handles) waitable.push_back(reinterpret_cast<HANDLE>(handle));
  const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(waitable.size()), waitable.data(), FALSE, 0);
  return woke < WAIT_OBJECT_0 + waitable.size() ? "H1" : "H0";
}

/// What a line's wait sees of the stop handles: signalled while a key or an
/// end waits that TakeEsc has not taken in, never after.
std::string StopHandles(console::Console& console, ConsoleTypist& typist) {
  std::string seen;
  auto note = [&seen](const std::string& text) { seen += (seen.empty() ? "" : " ") + text; };
  typist.Type({console::contract::TypedKey{"a", "a", console::KeyEvent{30, 'a', 0}}});
  note(Signalled(console));
  note(console.TakeEsc() ? "S1" : "S0");
  note(Signalled(console));
  note("R" + std::to_string(static_cast<unsigned char>(console.ReadKey())));
  std::thread([] { console::ConsoleControlHandler(CTRL_BREAK_EVENT); }).join();
  note(Signalled(console));
  note(console.TakeEsc() ? "S1" : "S0");
  note(Signalled(console));
  return seen;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::string name = runtime::Utf8FromUtf16(argv[1]);
  const console::contract::Behaviour* behaviour = console::contract::Find(name);
  if (behaviour == nullptr && name != "StopHandles") return 2;
  const std::string folder = runtime::Utf8FromUtf16(argv[2]);
  std::string seen;
  {
    console::WindowsConsole console;
    console::SystemClock clock;
    ConsoleTypist typist(folder, console);
    seen = behaviour != nullptr ? console::contract::Run(*behaviour, console, clock, typist)
                                : StopHandles(console, typist);
  }
  std::ofstream(folder + "\\result.part") << seen;
  MoveFileW(runtime::Utf16FromUtf8(folder + "\\result.part").c_str(),
            runtime::Utf16FromUtf8(folder + "\\result.txt").c_str());
  return 0;
}
