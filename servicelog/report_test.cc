#include "servicelog/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace servicelog {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A short session: start-up with one word unread, a lift move, a turn test
// stopped by Esc, a key without a command, a garbled and a silent reply, a
// late reply dropped and one taken, Esc at the menu and the exit steps.
constexpr const char* kKnownLog =
    R"log({"t":0.000,"event":"start","detail":"carousel-service 0.4.0","version":"0.4.0","time":"2026-12-12T17:50:08+01:00","user":"tech","host":"bench-pc"}
{"t":1.204,"event":"notice","detail":"accepted"}
{"t":2.310,"event":"port","detail":"COM1 /tmp/com1","port":1,"device":"/tmp/com1"}
{"t":4.020,"event":"operator","detail":"Max M\u00fcller"}
{"t":4.021,"event":"open comport","detail":"0","status":0}
{"t":4.032,"request":"CR","reply":"CC","attempts":1,"ms":11}
{"t":4.033,"event":"link","detail":"up","up":true}
{"t":4.045,"request":"RD DM1915","reply":"21","attempts":1,"ms":12}
{"t":4.057,"request":"RD DM1915","reply":"21","attempts":1,"ms":12}
{"t":4.058,"event":"configuration","detail":"Levels 21","word":"Levels","value":21,"read":true}
{"t":4.290,"request":"RD DM1916","reply":"","attempts":4,"ms":231}
{"t":4.290,"event":"fault","detail":"no answer","request":"RD DM1916","attempt":1}
{"t":4.291,"event":"configuration","detail":"CarPos 0 (not read)","word":"CarPos","value":0,"read":false}
{"t":4.303,"request":"RD DM1917","reply":"1234","attempts":1,"ms":12}
{"t":4.315,"request":"RD DM1917","reply":"1234","attempts":1,"ms":12}
{"t":4.316,"event":"configuration","detail":"S-Nbr 1234","word":"S-Nbr","value":1234,"read":true}
{"t":8.500,"request":"RD DM22","reply":"2120","attempts":1,"ms":12}
{"t":9.000,"event":"key","detail":"F Higher x-Fer.Position","key":"F","command":"Higher x-Fer.Position"}
{"t":9.012,"request":"RD DM22","reply":"2000","attempts":2,"ms":80}
{"t":9.012,"event":"fault","detail":"garbled reply","request":"RD DM22","attempt":1}
{"t":9.024,"request":"WR DM6 2120","reply":"OK","attempts":1,"ms":162}
{"t":9.024,"event":"fault","detail":"late reply discarded","request":"WR DM6 2120","attempt":1}
{"t":11.345,"event":"done","detail":"Higher x-Fer.Position"}
{"t":11.357,"request":"RD DM22","reply":"2120","attempts":1,"ms":12}
{"t":12.000,"event":"key","detail":"N Turn Test","key":"N","command":"Turn Test"}
{"t":12.012,"request":"ST 7000","reply":"OK","attempts":1,"ms":12}
{"t":60.000,"event":"log size","detail":"past 2000 bytes: answered requests are counted per minute"}
{"t":70.100,"event":"esc","detail":"interrupted Turn Test"}
{"t":70.200,"event":"requests","detail":"250 answered in minute 1","minute":1,"count":250}
{"t":70.250,"event":"done","detail":"Turn Test"}
{"t":71.000,"event":"key","detail":"x","key":"x","command":""}
{"t":71.001,"event":"done","detail":"the menu"}
{"t":72.000,"event":"key","detail":"Esc Quit","key":"Esc","command":"Quit"}
{"t":72.000,"event":"esc","detail":"at the menu: ends the session"}
{"t":72.001,"event":"done","detail":"the exit"}
{"t":72.002,"event":"exit steps","detail":"reset and CQ"}
{"t":72.014,"request":"RS 7000","reply":"OK","attempts":1,"ms":76}
{"t":72.014,"event":"fault","detail":"late reply taken","request":"RS 7000","attempt":1}
{"t":72.026,"request":"CQ","reply":"E1","attempts":4,"ms":48}
{"t":72.026,"event":"fault","detail":"error answer","request":"CQ","attempt":1}
{"t":72.027,"event":"end","detail":"Esc","reason":"Esc","status":0}
)log";

TEST(ServiceReportTest, AKnownLogLineByLine) {
  EXPECT_THAT(
      LinesOf(ServiceReport(kKnownLog)),
      testing::ElementsAre(
          "Service report, carousel-service 0.4.0",
          "",
          "  Date           2026-12-12T17:50:08+01:00",
          "  Operator       Max M\xc3\xbcller",
          "  Serial number  1234",
          "  Port           COM1 /tmp/com1",
          "  User           tech on bench-pc",
          "  Notice         accepted",
          "  Open Comport   0",
          "  Link           up",
          "  Configuration  Levels 21, CarPos 0, S-Nbr 1234",
          "  Not read       CarPos",
          "",
          "Commands",
          "    0.000  -         start-up                 done, 7 requests, 1 fault                 9.000 s",
          "    9.000  F         Higher x-Fer.Position    done, 2 requests, 2 faults                2.345 s",
          "   12.000  N         Turn Test                interrupted by Esc, 251 requests         58.250 s",
          "   71.000  x         (none: beep)             done                                      0.001 s",
          "   72.000  Esc       Quit                     ends the session",
          "   72.002  -         exit steps               done, 2 requests, 2 faults                0.025 s",
          "  Live readings  1 request",
          "",
          "Faults",
          "  no answer             1",
          "  error answer          1",
          "  garbled reply         1",
          "  late reply discarded  1",
          "  late reply taken      1",
          "",
          "  End            Esc, exit status 0"));
}

TEST(ServiceReportTest, ALostLineHasALineOfItsOwnUnderTheLink) {
  std::string log = kKnownLog;
  const std::string lost = R"({"t":11.000,"event":"line lost","detail":"17:50:19","time":"2026-12-12T17:50:19+01:00"})";
  log.insert(log.find("{\"t\":11.345"), lost + "\n");
  const std::vector<std::string> lines = LinesOf(ServiceReport(log));
  const auto link = std::find(lines.begin(), lines.end(), "  Link           up");
  ASSERT_NE(link, lines.end());
  EXPECT_EQ(*(link + 1), "  Line lost      at 17:50:19");
  // Without one, no such line.
  const std::string plain = ServiceReport(kKnownLog);
  EXPECT_EQ(plain.find("Line lost"), std::string::npos);
}

TEST(ServiceReportTest, ALogCutByAKillStillReports) {
  std::string log = kKnownLog;
  log = log.substr(0, log.find("{\"t\":12.012"));
  log += R"({"t":12.012,"request":"ST 70)";  // the line being written when the power went
  const std::vector<std::string> lines = LinesOf(ServiceReport(log));
  EXPECT_THAT(lines, testing::Contains("   12.000  N         Turn Test                not ended"));
  EXPECT_THAT(lines, testing::Contains("  End            not recorded (the program was stopped)"));
  EXPECT_EQ(lines.back(), "  Unreadable     1 line");
}

TEST(ServiceReportTest, WideKeysAndOutcomesWidenTheirColumnsAndKeepTheDurationsInLine) {
  const std::string log =
      R"({"t":1.000,"event":"key","detail":"Shift+Down Lift Down 200","key":"Shift+Down","command":"Lift Down 200"}
{"t":1.500,"event":"done","detail":"Lift Down 200"}
{"t":2.000,"event":"key","detail":"N Turn Test","key":"N","command":"Turn Test"}
)"
      R"({"t":9.000,"event":"esc","detail":"interrupted Turn Test"}
{"t":9.100,"event":"done","detail":"Turn Test"}
)";
  std::string requests;
  for (int i = 0; i < 1500; ++i) requests += R"({"t":3.000,"request":"RD 2","reply":"","attempts":4,"ms":220}
{"t":3.000,"event":"fault","detail":"no answer","request":"RD 2","attempt":1}
)";
  const std::string withRequests = log.substr(0, log.find("{\"t\":9.000")) + requests + log.substr(log.find("{\"t\":9.000"));
  const std::vector<std::string> lines = LinesOf(ServiceReport(withRequests));
  const auto commands = std::find(lines.begin(), lines.end(), "Commands");
  ASSERT_NE(commands, lines.end());
  EXPECT_EQ(commands[1], "    1.000  Shift+Down Lift Down 200            done                                              0.500 s");
  EXPECT_EQ(commands[2], "    2.000  N          Turn Test                interrupted by Esc, 1500 requests, 1500 faults    7.100 s");
}

}  // namespace
}  // namespace servicelog
