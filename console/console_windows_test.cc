// The Windows console's end events: the session ends through its exit
// steps, and the log names the event that ended it.
#include "console/console_windows.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(WindowsConsoleEnd, TheFirstControlEventEndsTheSessionAndIsNamed) {
  WindowsConsole screen;
  EXPECT_FALSE(screen.EndSignalled());
  EXPECT_EQ(screen.EndEventName(), "");
  EXPECT_TRUE(ConsoleControlHandler(CTRL_BREAK_EVENT));
  EXPECT_TRUE(screen.EndSignalled());
  EXPECT_TRUE(screen.EndRequested());
  EXPECT_EQ(screen.EndEventName(), "CTRL_BREAK_EVENT");
  // Another event after it changes nothing: the first one ended the session.
  EXPECT_TRUE(ConsoleControlHandler(CTRL_C_EVENT));
  EXPECT_EQ(screen.EndEventName(), "CTRL_BREAK_EVENT");
}

}  // namespace
}  // namespace console
