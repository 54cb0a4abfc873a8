/*
 * Checks the notice's zero-padded two-digit time fields at midnight, at a day's last second and in
 * between.
 */
#include "serial/policy/line_loss.h"

#include <gtest/gtest.h>

namespace serial {
namespace {

TEST(LineLoss, TheNoticeGivesTheLocalTimeOfTheLossInTwoDigitFields) {
  const struct {
    int hour, minute, second;
    const char* want;
  } cases[] = {
      {14, 3, 9, "The serial device was lost at 14:03:09."},
      {0, 0, 0, "The serial device was lost at 00:00:00."},
      {23, 59, 59, "The serial device was lost at 23:59:59."},
  };
  for (const auto& c : cases) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from zero; only the time fields reach the notice.
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 12;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(LossNoticeText(local), c.want);
  }
}

}  // namespace
}  // namespace serial
