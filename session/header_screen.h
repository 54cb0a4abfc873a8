// The nine-line header above the menu: maker, configuration, operator,
// the moment the screen was drawn, version.
#pragma once

#include <cstdint>
#include <string>

#include "carousel/session_state.h"
#include "console/clock.h"
#include "console/console.h"

namespace session {

struct DateTimeRec {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

inline constexpr const char* kVersionText = "V 0.04,17.09.A2";
/// The lift tolerance the header quotes.
inline constexpr uint16_t kLiftTolerance = 50;

/// "dd-mm-yy" (the year counted from 1900 or 2000: three digits from 2100 on).
std::string DateText(const DateTimeRec& r);
/// "hh:mm:ss".
std::string TimeText(const DateTimeRec& r);
/// Clears the screen and writes the nine header lines; the cursor ends at row 10.
void ShowHeaderScreen(console::Console& console, console::Clock& clock, const carousel::SessionState& state);

}  // namespace session
