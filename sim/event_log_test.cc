#include "sim/event_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim/line_check.h"

namespace sim {
namespace {

TEST(EventLog, JsonTextEscapesWhatJsonCannotCarry) {
  EXPECT_EQ(JsonText("RD DM6"), "\"RD DM6\"");
  EXPECT_EQ(JsonText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonText(std::string("\r\n\x01\xff", 4)), "\"\\u000d\\u000a\\u0001\\u00ff\"");
}

TEST(EventLog, TraceHoldsOneJsonLinePerRequestReplyAndEvent) {
  std::ostringstream log;
  std::ostringstream trace;
  EventLog events{log, &trace};
  events.Request(12.3456, "RD DM6");
  events.Reply(12.4, std::string("00123\r\n"));
  events.Request(13, "CR");
  events.Reply(13, std::nullopt, "line settings differ");
  events.Request(13.5, "CQ");
  events.Undelivered(13.6, "CF\r\n", "the program had gone");
  events.Event(14.5, "collision", "lift moved");
  EXPECT_EQ(trace.str(),
            "{\"t\":12.346,\"request\":\"RD DM6\"}\n"
            "{\"t\":12.400,\"reply\":\"00123\"}\n"
            "{\"t\":13.000,\"request\":\"CR\"}\n"
            "{\"t\":13.000,\"reply\":null,\"note\":\"line settings differ\"}\n"
            "{\"t\":13.500,\"request\":\"CQ\"}\n"
            "{\"t\":13.600,\"reply\":null,\"undelivered\":\"CF\",\"note\":\"the program had gone\"}\n"
            "{\"t\":14.500,\"event\":\"collision\",\"detail\":\"lift moved\"}\n");
  EXPECT_EQ(log.str(), "carousel-sim: collision: lift moved\n");
}

TEST(EventLog, AReplyNamesTheFaultsThatWentIntoIt) {
  std::ostringstream log;
  std::ostringstream trace;
  EventLog events{log, &trace};
  events.Reply(1, std::string("E1\r\n"), {}, "error+late");
  events.Reply(2, std::nullopt, {}, "silence");
  EXPECT_EQ(trace.str(),
            "{\"t\":1.000,\"reply\":\"E1\",\"fault\":\"error+late\"}\n"
            "{\"t\":2.000,\"reply\":null,\"fault\":\"silence\"}\n");
}

TEST(EventLog, WithoutTraceOnlyTheLogIsWritten) {
  std::ostringstream log;
  EventLog events{log, nullptr};
  events.Request(1, "CR");
  events.Reply(1, std::string("CC\r\n"));
  events.Undelivered(1, "CC\r\n", "the program had gone");
  events.Note("program attached");
  EXPECT_EQ(log.str(), "carousel-sim: program attached\n");
}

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
  settings.c_cflag = CS8 | PARENB | CREAD | CLOCAL | GetParam().cflag;
  settings.c_iflag = GetParam().iflag;
  cfsetispeed(&settings, GetParam().speed);
  cfsetospeed(&settings, GetParam().speed);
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
  settings.c_cflag = CS8 | CSTOPB | CRTSCTS;
  cfsetospeed(&settings, B38400);
  EXPECT_EQ(CheckLineSettings(settings).description,
            "38400 baud, 2 stop bits, RTS/CTS flow control");
}

}  // namespace
}  // namespace sim
