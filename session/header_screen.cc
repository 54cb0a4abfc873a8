/*
 * Draws the header block above the menu. The screen is cleared, the clock is read once, and nine
 * lines are written. Each line is two texts, and most are label-and-value columns 29 characters
 * wide. WriteColumns indents the left text by six spaces and right-aligns the right text to end at
 * column 71. Values come from the session state's configuration readings, with an empty reading
 * written as 0.
 */
#include "session/header_screen.h"

#include <string_view>

#include "console/format.h"

namespace session {

namespace {

/// One label-and-value column of 29 characters (wider when the value does not fit).
std::string HeaderColumn(std::string_view label, std::string_view value) {
  // The label is left-aligned and the value right-aligned in 29 characters; a longer pair widens
  // the column instead of cutting it.
  return console::FormatColumns(label, value, 0, 29);
}

void HeaderLine(console::Console& console, const std::string& left, const std::string& right) {
  console::WriteColumns(console, left, right, 6, 71);
}

}  // namespace

std::string DateText(const DateTimeRec& r) {
  // Years before 2000 count from 1900 and later ones from 2000: 1999 gives 99, 2026 gives 26, 2105
  // gives 105.
  const uint16_t century = r.Year < 2000 ? 1900 : 2000;
  // The second argument is the separator written after the two digits; 0 writes none, so the year
  // ends the text.
  return console::TwoDigitText(r.Day, '-') + console::TwoDigitText(r.Month, '-') +
         console::TwoDigitText(static_cast<uint16_t>(r.Year - century), 0);
}

std::string TimeText(const DateTimeRec& r) {
  return console::TwoDigitText(r.Hour, ':') + console::TwoDigitText(r.Min, ':') + console::TwoDigitText(r.Sec, 0);
}

void ShowHeaderScreen(console::Console& console, console::Clock& clock, const carousel::SessionState& state) {
  using console::NumberText;
  console.ClrScr();
  // One reading: the header shows the moment it was drawn and is not refreshed.
  const console::Date date = clock.GetDate();
  const console::TimeOfDay time = clock.GetTime();
  // Both parts come from the same pass, so the date and time lines describe one moment.
  const DateTimeRec now{date.year, date.month, date.day, time.hour, time.minute, time.second};

  HeaderLine(console, "Dorvane Instruments", "MXT Handler Carrousel");
  // A width of 5 right-aligns the number, so 7 becomes "    7"; width 0 writes it unpadded.
  HeaderLine(console, HeaderColumn("Serial Number", NumberText(state.SNbr.value_or(0), 5)),
             HeaderColumn("Carrousel Positions", NumberText(state.CarPos.value_or(0), 0)));
  HeaderLine(console, HeaderColumn("Operator ", state.OperatorName),
             HeaderColumn("Cassette Level", NumberText(state.Levels.value_or(0), 0)));
  HeaderLine(console, HeaderColumn("Date ", DateText(now)),
             HeaderColumn("Lift z-Offset", NumberText(state.zOfs.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("Time ", TimeText(now)),
             HeaderColumn("Lift Cassette dz", NumberText(state.dzPlc.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("Version ", kVersionText), HeaderColumn("Cassette Pitch", NumberText(state.zPth.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("Simul. Lift Tolerance", "+/-" + NumberText(kLiftTolerance, 0)),
             HeaderColumn("X-fer Station z ", NumberText(state.zXfer.value_or(0), 5)));
  // An empty left column keeps the last value in the right column, at column 43.
  HeaderLine(console, HeaderColumn("", ""), HeaderColumn("X-fer Station dz ", NumberText(state.dzXfer.value_or(0), 5)));
  // The separator line closes the header and leaves the cursor at the start of row 10.
  HeaderLine(console, console::SeparatorLine(), "");
}

}  // namespace session
