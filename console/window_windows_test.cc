#include "console/window_windows.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(WindowsWindow, TheWindowsColumnsCountBothItsEdges) {
  const struct {
    SMALL_RECT window;
    int columns;
  } cases[] = {
      {{0, 0, 79, 24}, 80},
      {{0, 100, 59, 124}, 60},
      {{20, 0, 139, 49}, 120},  // scrolled sideways in a wider buffer
      {{5, 0, 5, 0}, 1},
      {{10, 0, 9, 0}, 0},  // no window at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowColumns(c.window), c.columns) << c.window.Left << ".." << c.window.Right;
  }
}

TEST(WindowsWindow, AnOutputThatIsNoConsoleHasNoWidth) {
  EXPECT_EQ(ConsoleColumns(nullptr), 0);
  EXPECT_EQ(ConsoleColumns(INVALID_HANDLE_VALUE), 0);
  EXPECT_FALSE(IsConsoleOutput(nullptr));
  EXPECT_FALSE(IsConsoleOutput(INVALID_HANDLE_VALUE));
  // The null device: a character device, but no console.
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsConsoleOutput(null));
  CloseHandle(null);
  // A file: what a redirected output is.
  wchar_t folder[MAX_PATH];
  wchar_t name[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"csv", 0, name);
  const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ConsoleColumns(file), 0);
  EXPECT_FALSE(IsConsoleOutput(file));
  CloseHandle(file);
}

}  // namespace
}  // namespace console
