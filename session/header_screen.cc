#include "session/header_screen.h"

#include <string_view>

#include "console/format.h"

namespace session {

namespace {

/// One label-and-value column of 29 characters (wider when the value does not fit).
std::string HeaderColumn(std::string_view label, std::string_view value) {
  return console::FormatColumns(label, value, 0, 29, 0, nullptr);
}

void HeaderLine(console::Console& console, const std::string& left, const std::string& right) {
  console::FormatColumns(left, right, 6, 71, '\n', &console);
}

}  // namespace

std::string DateText(const DateTimeRec& r, int32_t yearForm) {
  std::string text = console::TwoDigitText(r.Day, '-') + console::TwoDigitText(r.Month, '-');
  if (yearForm < 0) {
    const uint16_t century = r.Year < 2000 ? 1900 : 2000;
    text += console::TwoDigitText(static_cast<uint16_t>(r.Year - century), 0);
  } else {
    text += console::NumberText(r.Year, 4);
  }
  return text;
}

std::string TimeText(const DateTimeRec& r, int32_t hundredths) {
  std::string text = console::TwoDigitText(r.Hour, ':') + console::TwoDigitText(r.Min, ':');
  if (hundredths >= 0) {
    text += console::TwoDigitText(r.Sec, '"');
    text += console::TwoDigitText(static_cast<uint16_t>(hundredths), ' ');
  } else {
    text += console::TwoDigitText(r.Sec, ' ');
  }
  text.pop_back();
  return text;
}

void ShowHeaderScreen(console::Console& console, console::Clock& clock, const carousel::SessionState& state) {
  using console::NumberText;
  console.ClrScr();
  // One reading: the header shows the moment it was drawn and is not refreshed.
  const console::Date date = clock.GetDate();
  const console::TimeOfDay time = clock.GetTime();
  const DateTimeRec now{date.year, date.month, date.day, time.hour, time.minute, time.second};

  HeaderLine(console, "Dorvane Instruments", "MXT Handler Carrousel");
  HeaderLine(console, HeaderColumn("Serial Number", NumberText(state.SNbr.value_or(0), 5)),
             HeaderColumn("Carrousel Positions", NumberText(state.CarPos.value_or(0), 0)));
  HeaderLine(console, HeaderColumn("Operator ", state.OperatorName),
             HeaderColumn("Cassette Level", NumberText(state.Levels.value_or(0), 0)));
  HeaderLine(console, HeaderColumn("Date ", DateText(now, -1)),
             HeaderColumn("Lift z-Offset", NumberText(state.zOfs.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("Time ", TimeText(now, -1)),
             HeaderColumn("Lift Cassette dz", NumberText(state.dzPlc.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("Version ", kVersionText), HeaderColumn("Cassette Pitch", NumberText(state.zPth.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("Simul. Lift Tolerance", "+/-" + NumberText(kLiftTolerance, 0)),
             HeaderColumn("X-fer Station z ", NumberText(state.zXfer.value_or(0), 5)));
  HeaderLine(console, HeaderColumn("", ""), HeaderColumn("X-fer Station dz ", NumberText(state.dzXfer.value_or(0), 5)));
  HeaderLine(console, console::SeparatorLine(), "");
}

}  // namespace session
