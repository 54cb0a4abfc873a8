/*
 * Runs CheckLineSettings over a table of termios cases, one named test each, in which only 9600
 * baud with no extra stop bit and no flow flag matches. A separate test checks the description for
 * a setting that differs in three ways at once.
 */
#include "sim/line_check_posix.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

struct LineCase {
  const char* name;
  speed_t speed;
  tcflag_t cflag;
  tcflag_t iflag;
  bool matches;
};

class LineSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettings, OnlyTheControllersSettingsMatch) {
  termios settings{};
  // CS8, PARENB, CREAD and CLOCAL are set in every case and cannot change the result, since the
  // check reads only the speed, CSTOPB, CRTSCTS, IXON and IXOFF.
  settings.c_cflag = CS8 | PARENB | CREAD | CLOCAL | GetParam().cflag;
  settings.c_iflag = GetParam().iflag;
  cfsetispeed(&settings, GetParam().speed);
  cfsetospeed(&settings, GetParam().speed);
  // The description is streamed into the failure message, so a failing case shows what the check
  // read.
  EXPECT_EQ(CheckLineSettings(settings).matches, GetParam().matches)
      << CheckLineSettings(settings).description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSettings,
    ::testing::Values(LineCase{"Controller", B9600, 0, 0, true},
                      LineCase{"Fast", B38400, 0, 0, false},
                      LineCase{"Slow", B4800, 0, 0, false},
                      LineCase{"TwoStopBits", B9600, CSTOPB, 0, false},
                      LineCase{"HardwareFlow", B9600, CRTSCTS, 0, false},
                      LineCase{"XonOutput", B9600, 0, IXON, false},
                      LineCase{"XoffInput", B9600, 0, IXOFF, false}),
    [](const ::testing::TestParamInfo<LineCase>& tested) { return std::string(tested.param.name); });

TEST(LineSettings, DescriptionNamesWhatDiffers) {
  termios settings{};
  // Only the output speed is set, which is the one CheckLineSettings reads with cfgetospeed.
  settings.c_cflag = CS8 | CSTOPB | CRTSCTS;
  cfsetospeed(&settings, B38400);
  EXPECT_EQ(CheckLineSettings(settings).description,
            "38400 baud, 2 stop bits, RTS/CTS flow control");
}

}  // namespace
}  // namespace sim
