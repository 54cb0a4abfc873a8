/*
 * Turns a recorded loss time into the operator's notice, with the local clock time written as
 * two-digit hours, minutes and seconds.
 */
#include "serial/policy/line_loss.h"

#include "runtime/local_time.h"

namespace serial {

std::string LossNoticeText(const std::tm& localTime, std::string_view what) {
  char time[16];
  const std::size_t length = std::strftime(time, sizeof time, "%H:%M:%S", &localTime);
  return std::string(what) + " was lost at " + std::string(time, length) + ".";
}

std::string LossNotice(const LineLoss& loss, std::string_view what) {
  // No recorded time means nothing was lost, so there is no notice.
  if (!loss.at) return {};
  return LossNoticeText(runtime::LocalTime(std::chrono::system_clock::to_time_t(*loss.at)), what);
}

}  // namespace serial
