// A serial line whose device went away during the session, and the one line
// the operator is told about it after the session: the same on every system.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

/// When an open line's device went away (unplugged, its other end closed).
struct LineLoss {
  std::optional<std::chrono::system_clock::time_point> at;
};

/// "The serial device was lost at HH:MM:SS." for a loss at `localTime`; for
/// a line behind a network serial server, `what` names the connection.
std::string LossNoticeText(const std::tm& localTime, std::string_view what = "The serial device");

/// The notice for `loss` in the local time of this system; empty while
/// nothing was lost.
std::string LossNotice(const LineLoss& loss, std::string_view what = "The serial device");

}  // namespace serial
