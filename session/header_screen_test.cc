/*
 * Checks the date and time texts against fixed cases, and the drawn header against exact screen
 * contents. The screen is a wide fake console driven by a manual clock. The fixture sets the
 * clock's date and draws the header once. The tests then compare whole rows, or slices read with
 * At(column, row, length). The cases cover a full configuration, readings the controller never
 * gave, and how the length of an operator name moves the right column.
 */
#include "session/header_screen.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"

namespace session {
namespace {

struct DateCase {
  DateTimeRec date;
  const char* text;
};

TEST(DateText, DayMonthAndTwoDigitYear) {
  // The last case shows that a year past 2099 gives three digits.
  const DateCase cases[] = {
      {{2026, 12, 6}, "06-12-26"},
      {{1999, 1, 31}, "31-01-99"},
      {{2000, 3, 1}, "01-03-00"},
      {{2105, 7, 4}, "04-07-105"},
  };
  for (const DateCase& c : cases) EXPECT_EQ(DateText(c.date), c.text) << c.date.Year;
}

TEST(TimeText, HoursMinutesSeconds) {
  // The first three fields are the date and are not read by TimeText.
  const std::pair<DateTimeRec, const char*> cases[] = {
      {{0, 0, 0, 14, 5, 9}, "14:05:09"},
      {{0, 0, 0, 9, 0, 0}, "09:00:00"},
      {{0, 0, 0, 23, 59, 59}, "23:59:59"},
      {{0, 0, 0, 0, 0, 0}, "00:00:00"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(TimeText(time), text) << text;
}

class HeaderScreen : public ::testing::Test {
 protected:
  void Show() {
    clock.SetDate(console::Date{2026, 12, 6, 0});
    ShowHeaderScreen(screen, clock, state);
  }

  // The clock counts milliseconds: 14:05:09 plus half a second, which the header shows as
  // 14:05:09.
  console::ManualClock clock{(14LL * 3600 + 5 * 60 + 9) * 1000 + 500};
  console::FakeConsole screen{clock, 120, 25};  // wide: long names run past 80
  carousel::SessionState state;
};

TEST_F(HeaderScreen, NineLinesInTheirColumns) {
  state.SNbr = 7;
  state.CarPos = 9;
  state.Levels = 21;
  state.zOfs = 1200;
  state.dzPlc = 350;
  state.zPth = 65535;
  state.zXfer = 4000;
  state.dzXfer = 12;
  state.OperatorName = "Ann";
  Show();

  const std::string six(6, ' ');
  // Six spaces of indent, 19 + 25 + 21 characters, so the right text ends at column 71.
  EXPECT_EQ(screen.Row(1), six + "Dorvane Instruments" + std::string(25, ' ') + "MXT Handler Carrousel");
  // A 29-character left column, a 7-space gap, then the right column from column 43 to column 71.
  EXPECT_EQ(screen.Row(2), six + "Serial Number" + std::string(11, ' ') + "    7" + std::string(7, ' ') +
                               "Carrousel Positions" + std::string(9, ' ') + "9");
  EXPECT_EQ(screen.Row(3), six + "Operator " + std::string(17, ' ') + "Ann" + std::string(7, ' ') + "Cassette Level" +
                               std::string(13, ' ') + "21");
  EXPECT_EQ(screen.Row(4), six + "Date " + std::string(16, ' ') + "06-12-26" + std::string(7, ' ') +
                               "Lift z-Offset" + std::string(11, ' ') + " 1200");
  EXPECT_EQ(screen.Row(5), six + "Time " + std::string(16, ' ') + "14:05:09" + std::string(7, ' ') +
                               "Lift Cassette dz" + std::string(8, ' ') + "  350");
  // "Version " plus 6 spaces plus the 15-character version text make exactly 29.
  EXPECT_EQ(screen.Row(6), six + "Version " + std::string(6, ' ') + "V 0.04,17.09.A2" + std::string(7, ' ') +
                               "Cassette Pitch" + std::string(10, ' ') + "65535");
  EXPECT_EQ(screen.Row(7), six + "Simul. Lift Tolerance" + std::string(3, ' ') + "+/-50" + std::string(7, ' ') +
                               "X-fer Station z " + std::string(8, ' ') + " 4000");
  // An empty left column still occupies 29 characters plus the gap: 36 spaces.
  EXPECT_EQ(screen.Row(8), six + std::string(36, ' ') + "X-fer Station dz " + std::string(7, ' ') + "   12");
  EXPECT_EQ(screen.Row(9), six + std::string(65, static_cast<char>(196)));
  // After nine lines the cursor waits at column 1 of row 10.
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 10);
}

TEST_F(HeaderScreen, DefaultsWhenTheControllerDidNotAnswer) {
  state.CarPos = 9;
  state.Levels = 21;
  Show();
  EXPECT_EQ(screen.At(43, 2, 29), "Carrousel Positions" + std::string(9, ' ') + "9");
  EXPECT_EQ(screen.At(43, 3, 29), "Cassette Level" + std::string(13, ' ') + "21");
  // A missing SNbr is written as 0, padded to width 5, so 13 + 15 + 1 = 29.
  EXPECT_EQ(screen.At(7, 2, 29), "Serial Number" + std::string(15, ' ') + "0");
  EXPECT_EQ(screen.At(43, 4, 29), "Lift z-Offset" + std::string(15, ' ') + "0");
}

struct OperatorCase {
  std::size_t nameLength;
  std::size_t rowLength;    // the right column ends here
  int rightColumnStart;
};

TEST_F(HeaderScreen, OperatorNameWidensTheLeftColumnOnlyPastTwentyCharacters) {
  const OperatorCase cases[] = {
      {0, 71, 43}, {3, 71, 43}, {20, 71, 43}, {21, 71, 43}, {27, 71, 43}, {28, 72, 44}, {40, 84, 56},
  };
  for (const OperatorCase& c : cases) {
    state.Levels = 21;
    state.OperatorName = std::string(c.nameLength, 'a');
    Show();
    const std::string row = screen.Row(3);
    SCOPED_TRACE(c.nameLength);
    EXPECT_EQ(row.size(), c.rowLength);
    // The name stands right-aligned in the 29-character column, touching the label at 20.
    const std::string left =
        "Operator " + std::string(c.nameLength < 20 ? 20 - c.nameLength : 0, ' ') + state.OperatorName;
    // Column 7 is the first column after the six-space indent.
    EXPECT_EQ(screen.At(7, 3, static_cast<int>(left.size())), left);
    EXPECT_EQ(screen.At(c.rightColumnStart, 3, 29), "Cassette Level" + std::string(13, ' ') + "21");
  }
}

}  // namespace
}  // namespace session
