// The local time and the words for an error code, on the system itself.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "runtime/local_time.h"
#include "runtime/system_error.h"

namespace runtime {
namespace {

long SecondsIntoTheYear(const std::tm& t) { return ((t.tm_yday * 24L + t.tm_hour) * 60 + t.tm_min) * 60 + t.tm_sec; }

TEST(LocalTime, IsUniversalTimeShiftedByItsOwnOffset) {
  // Away from a year's end, so that the local and the universal time share the year.
  for (const std::time_t moment : {std::time_t{1'690'000'000}, std::time_t{1'705'300'000}}) {
    const std::tm local = LocalTime(moment);
    const std::tm universal = *std::gmtime(&moment);
    ASSERT_EQ(local.tm_year, universal.tm_year);
    EXPECT_EQ(SecondsIntoTheYear(local) - SecondsIntoTheYear(universal), UtcOffsetSeconds(local, moment)) << moment;
  }
}

TEST(SystemErrorText, IsOneLineWithoutTheFullStopAndSaysSomethingForAnyCode) {
  // 2 is "not found" on both systems: ENOENT, ERROR_FILE_NOT_FOUND.
  for (const int code : {2, 987654}) {
    const std::string words = SystemErrorText(code);
    ASSERT_FALSE(words.empty()) << code;
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << code;
    EXPECT_NE(words.back(), '.') << code;
    EXPECT_NE(words.back(), ' ') << code;
  }
}

}  // namespace
}  // namespace runtime
