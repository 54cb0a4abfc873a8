// The table of keyboard behaviours (console/console_contract_test_support.h)
// on the Windows console under wine, in a real terminal (tmux): the same
// table the fake console and the terminal console pass.
//
// Needs CAROUSEL_CONTRACT_EXE (console_contract_windows.exe) and WINEPREFIX;
// the Windows build's test run sets both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_contract_test_support.h"
#include "tests/e2e_harness.h"

namespace {

using namespace std::chrono_literals;
using console::contract::Behaviour;

// Wine starts slowly on a loaded machine: deadlines for state, never sleeps.
constexpr auto kWineStart = 120s;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// A Linux path as the Windows program names it: on wine's drive Z:.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

/// Runs the Windows program on `name` in a terminal, typing what it asks
/// for; what its looks gave.
std::string RunUnderWine(const std::string& name) {
  const std::string exe = Environment("CAROUSEL_CONTRACT_EXE");
  const std::string prefix = Environment("WINEPREFIX");
  EXPECT_FALSE(exe.empty()) << "CAROUSEL_CONTRACT_EXE names no program";
  EXPECT_EQ(access(exe.c_str(), R_OK), 0) << exe;
  EXPECT_FALSE(prefix.empty()) << "WINEPREFIX names no prefix";
  e2e::ScratchDir dir;
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix) +
                              " wine " + Quote(exe) + " " + name + " " + Quote(WindowsPath(dir.Path()));
  e2e::Terminal terminal(dir, command);
  // Types what the program asks for, in turn, until it has its result.
  const std::string result = dir.File("result.txt");
  for (int asked = 0;; ++asked) {
    const std::string ask = dir.File("type-" + std::to_string(asked) + ".txt");
    if (!e2e::WaitUntil([&] { return access(ask.c_str(), F_OK) == 0 || access(result.c_str(), F_OK) == 0; },
                        kWineStart)) {
      ADD_FAILURE() << "neither keys asked for nor a result\n" << terminal.ScreenText();
      return "";
    }
    if (access(ask.c_str(), F_OK) != 0) break;
    std::vector<std::string> keys;
    std::istringstream names(e2e::ReadFile(ask));
    for (std::string key; std::getline(names, key);) {
      if (!key.empty() && key.back() == '\r') key.pop_back();
      if (!key.empty()) keys.push_back(key);
    }
    terminal.SendKeys(keys);
  }
  EXPECT_TRUE(terminal.WaitForExit(kWineStart)) << terminal.ScreenText();
  EXPECT_EQ(terminal.ExitStatus(), 0);
  return e2e::ReadFile(result);
}

class WineConsoleContract : public ::testing::TestWithParam<Behaviour> {};

TEST_P(WineConsoleContract, TheWindowsConsoleBehavesAsTheTableSays) {
  EXPECT_EQ(RunUnderWine(GetParam().name), GetParam().expected);
}

// What a line's wait sees: the console's input and the control handler's
// event are signalled while a key or an end waits that TakeEsc has not taken
// in, and never after; after the end there is nothing left to wait on.
TEST(WineConsoleStopHandles, AreSignalledOnlyWhileSomethingNewWaits) {
  EXPECT_EQ(RunUnderWine("StopHandles"), "H1 S0 H0 R97 H1 S1 H-");
}

INSTANTIATE_TEST_SUITE_P(Table, WineConsoleContract, ::testing::ValuesIn(console::contract::Behaviours()),
                         [](const ::testing::TestParamInfo<Behaviour>& b) { return std::string(b.param.name); });

}  // namespace
