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

class WineConsoleContract : public ::testing::TestWithParam<Behaviour> {};

TEST_P(WineConsoleContract, TheWindowsConsoleBehavesAsTheTableSays) {
  const std::string exe = Environment("CAROUSEL_CONTRACT_EXE");
  const std::string prefix = Environment("WINEPREFIX");
  ASSERT_FALSE(exe.empty()) << "CAROUSEL_CONTRACT_EXE names no program";
  ASSERT_EQ(access(exe.c_str(), R_OK), 0) << exe;
  ASSERT_FALSE(prefix.empty()) << "WINEPREFIX names no prefix";
  e2e::ScratchDir dir;
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEPREFIX=" + Quote(prefix) +
                              " wine " + Quote(exe) + " " + GetParam().name + " " + Quote(WindowsPath(dir.Path()));
  e2e::Terminal terminal(dir, command);
  // Types what the program asks for, in turn, until it has its result.
  const std::string result = dir.File("result.txt");
  for (int asked = 0;; ++asked) {
    const std::string ask = dir.File("type-" + std::to_string(asked) + ".txt");
    ASSERT_TRUE(e2e::WaitUntil([&] { return access(ask.c_str(), F_OK) == 0 || access(result.c_str(), F_OK) == 0; },
                               kWineStart))
        << terminal.ScreenText();
    if (access(ask.c_str(), F_OK) != 0) break;
    std::vector<std::string> keys;
    std::istringstream names(e2e::ReadFile(ask));
    for (std::string name; std::getline(names, name);) {
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty()) keys.push_back(name);
    }
    terminal.SendKeys(keys);
  }
  ASSERT_TRUE(terminal.WaitForExit(kWineStart)) << terminal.ScreenText();
  EXPECT_EQ(terminal.ExitStatus(), 0);
  EXPECT_EQ(e2e::ReadFile(result), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WineConsoleContract, ::testing::ValuesIn(console::contract::Behaviours()),
                         [](const ::testing::TestParamInfo<Behaviour>& b) { return std::string(b.param.name); });

}  // namespace
