/*
 * Runs whole sessions on a fake console, clock and serial device, with a scripted controller
 * answering the requests. The tests cover the order of the start-up requests, the configuration
 * listing, each exit status (no link, failed open, non-numeric port, ended input), prompts
 * answered before the start, and the menu's layout on a terminal that scrolls. Each test types the
 * operator's keys with timestamps, then calls RunSession. It then inspects the transcript, the
 * screen cells, the keys left unread and the frames the port received.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "serial/mapping/port_mapping.h"
#include "session/session_test_support.h"

namespace session {
namespace {

using testing::CharKey;
using testing::ProgramOnFakes;
using testing::kMenuMs;
using testing::kStartMs;
using testing::RequestsFrom;
using testing::ScriptedController;

/// A whole program run on fakes, with the requests it sent.
class SessionRun : public ProgramOnFakes {
 protected:
  // `rows` is the fake terminal's height; SmallTerminal passes 24 so that the screen scrolls.
  explicit SessionRun(int rows = 25) : ProgramOnFakes(rows) {}

  // Runs with the default observer, no transaction observer and no prompt answers, so both prompts
  // read typed lines.
  int Run() { return RunSession(screen, clock, device); }
  std::vector<std::string> Requests() const { return port.Requests(); }
  // Returns Requests().size() when the request was never sent. Tests compare against that size to
  // assert absence, and RequestsFrom turns it into an empty tail.
  std::size_t IndexOf(const std::string& request) const {
    const std::vector<std::string> r = Requests();
    return static_cast<std::size_t>(std::find(r.begin(), r.end(), request) - r.begin());
  }
};

TEST_F(SessionRun, StartUpSendsItsRequestsInOrder) {
  Operator("1");
  MenuKeys({CharKey(27)});
  ASSERT_EQ(Run(), 0);

  // Each configuration word is read twice in a row. Only this prefix is fixed, since the menu and
  // the exit steps append more requests.
  const std::vector<std::string> expected{
      "CR",
      "RD DM25", "RD DM25", "RD DM29", "RD DM29", "RD DM109", "RD DM109", "RD DM20", "RD DM20",
      "RD DM21", "RD DM21", "RD DM23", "RD DM23", "RD DM22", "RD DM22", "RD DM26", "RD DM26",
      // activation and its ready wait
      "ST 1801", "RD 1915", "RD 1915",
      // initialisation
      "ST 1801", "RD 1915", "RD 1915", "ST 1603", "RS 1600", "WR DM0 1", "WR DM5 1", "RD 3003",
      "RD 1915", "RD 1915", "ST 1901", "WR DM123 63450",
      // first readings
      "RS 1702", "RD DM80", "RD DM6", "RD 13",
  };
  const std::vector<std::string> requests = Requests();
  // The prefix is compared only after the check that enough requests exist, so the slice below
  // stays inside the vector.
  ASSERT_GE(requests.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + static_cast<long>(expected.size())),
            expected);
  // The link opens at 9600 baud with even parity.
  EXPECT_EQ(device.LastSettings().baud, 9600u);
  EXPECT_EQ(device.LastSettings().parity, 'E');
  // Echoed prompt answers end in "\r\n", while the lines written through NewLine end in "\r\r\n".
  EXPECT_NE(screen.Transcript().find("Enter Port Number to Travik [1,2] 1\r\nEnter Operator Name Ann\r\n"
                                     "Open Comport 0\r\r\nCommunication Request to Hardware CC\r\r\n\r\r\n"),
            std::string::npos);
  // The grey background and blue text set by StartColours are still in the cells after the menu is
  // drawn.
  EXPECT_EQ(screen.BackgroundAt(1, 1), console::kLightGrey);
  EXPECT_EQ(screen.ForegroundAt(7, 1), console::kBlue);
}

// Maps a data word to the text the controller answers to "RD DM" followed by that word; `listing`
// is the text expected between the CC line and "Activate ".
struct ConfigurationCase {
  const char* name;
  std::map<uint16_t, std::string> replies;  // data word -> reply text
  const char* listing;
};
void PrintTo(const ConfigurationCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationListing : public SessionRun, public ::testing::WithParamInterface<ConfigurationCase> {};

// Only the words given here get custom replies; the others come from the scripted controller's
// table.
TEST_P(ConfigurationListing, ValuesAsReadAndTheSumLine) {
  for (const auto& [word, reply] : GetParam().replies) controller.Reply("RD DM" + std::to_string(word), reply);
  Operator("1");
  ASSERT_EQ(Run(), 0);
  const std::string expected = std::string("Communication Request to Hardware CC\r\r\n\r\r\n") + GetParam().listing +
                               "Activate \r\r\n";
  EXPECT_NE(screen.Transcript().find(expected), std::string::npos) << screen.Transcript();
}

// RepliesAsNumbers shows how replies become values: "00123" gives 123, "12E" gives 12, an empty
// reply or "E1" gives 0, and "70000" wraps to 16 bits as 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Words, ConfigurationListing,
    ::testing::Values(
        ConfigurationCase{"SumWraps",
                          {{25, "12"}, {29, "8"}, {109, "4711"}, {20, "100"}, {21, "300"}, {23, "250"},
                           {22, "65500"}, {26, "100"}},
                          "Levels 12\r\r\nCarPos 8\r\r\nS-Nbr  4711\r\r\nzOfs   100\r\r\ndzPlc  300\r\r\n"
                          "zPth   250\r\r\nzXfer  65500\r\r\ndzXfer 100\r\r\n114\r\r\n"},
        ConfigurationCase{"RepliesAsNumbers",
                          {{25, "00123"}, {29, "12E"}, {109, ""}, {20, "E1"}, {21, "65535"}, {23, "70000"},
                           {22, "0"}, {26, "0"}},
                          "Levels 123\r\r\nCarPos 12\r\r\nS-Nbr  0\r\r\nzOfs   0\r\r\ndzPlc  65535\r\r\n"
                          "zPth   4464\r\r\nzXfer  0\r\r\ndzXfer 0\r\r\n50\r\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// Each reply differs from "CC" in some way: empty, an extra character, a different case or a
// leading blank.
class NoLink : public SessionRun, public ::testing::WithParamInterface<const char*> {};

// Every such reply must end with kNoLink, show the default layout and leave the menu key unread.
TEST_P(NoLink, AnythingButCCDrawsTheMenuAndEndsWithCQAlone) {
  controller.Reply("CR", GetParam());
  Operator("1");
  MenuKeys({CharKey('i')});
  ASSERT_EQ(Run(), kNoLink);

  EXPECT_NE(screen.Transcript().find("Open Comport 0\r\r\nNo Communication to Hardware..."), std::string::npos);
  EXPECT_EQ(screen.Transcript().find("Communication Request to Hardware CC"), std::string::npos);
  // Without CC no configuration is read, so the menu shows the defaults of 9 positions and 21
  // levels.
  EXPECT_EQ(screen.At(43, 2, 29), "Carrousel Positions" + std::string(9, ' ') + "9");
  EXPECT_EQ(screen.At(43, 3, 29), "Cassette Level" + std::string(13, ' ') + "21");
  EXPECT_EQ(screen.Row(24), "      Please select now >");
  EXPECT_EQ(screen.PendingKeys(), 1);  // no menu key was read
  // After the first readings the only request left is the closing "CQ".
  const std::vector<std::string> afterReadings = RequestsFrom(Requests(), IndexOf("RD 13") + 1);
  EXPECT_EQ(afterReadings, std::vector<std::string>{"CQ"});
  // IndexOf returns the size here, which means no configuration word was requested.
  EXPECT_EQ(IndexOf("RD DM25"), Requests().size());
}

INSTANTIATE_TEST_SUITE_P(Replies, NoLink, ::testing::Values("", "CC!", "CCC", "cc", "Cc", "E1", " CC"));

class UnusablePort : public SessionRun, public ::testing::WithParamInterface<const char*> {};

// None of these numbers opens a port on the bench, so the run takes the no-link branch and sends
// no frames.
TEST_P(UnusablePort, FailedOpenTakesTheNoLinkBranchAndSendsNothing) {
  Operator(GetParam());
  // This is the one key RequestCommunication waits for after its "Invalid Port Number" message.
  screen.TypeChar('k', kStartMs + 2);  // acknowledges the port layer's message
  ASSERT_EQ(Run(), kNoLink);
  EXPECT_NE(screen.Transcript().find("Invalid Port Number: "), std::string::npos);
  EXPECT_NE(screen.Transcript().find("No Communication to Hardware..."), std::string::npos);
  EXPECT_TRUE(port.Frames().empty());
  EXPECT_EQ(screen.At(43, 3, 29), "Cassette Level" + std::string(13, ' ') + "21");
}

INSTANTIATE_TEST_SUITE_P(Numbers, UnusablePort, ::testing::Values("2", "0", "-1", "10", "2147483647"));

// `refusal` is the errno the fake device returns for COM1, and `shown` is the text after "Open
// Comport ".
struct FailedOpenCase {
  const char* name;
  const char* portLine;
  int refusal;  // 0: the device is not there at all
  const char* shown;
};
void PrintTo(const FailedOpenCase& c, std::ostream* os) { *os << c.name; }

class FailedOpen : public SessionRun, public ::testing::WithParamInterface<FailedOpenCase> {};

TEST_P(FailedOpen, ShowsItsMessageOnTheOpenLineAndWaitsForExactlyOneKey) {
  const FailedOpenCase& c = GetParam();
  if (c.refusal != 0) device.Refuse(serial::DevicePathFor(1), c.refusal);
  Operator(c.portLine);
  screen.TypeChar('x', kStartMs + 2);
  // Stays unread because the link is down; the check on PendingKeys relies on this.
  screen.TypeChar('y', kMenuMs);  // would be the menu's, but the link is down
  ASSERT_EQ(Run(), kNoLink);
  EXPECT_NE(screen.Transcript().find(std::string("Open Comport ") + c.shown + "\r\r\nNo Communication"),
            std::string::npos)
      << screen.Transcript();
  EXPECT_EQ(screen.PendingKeys(), 1);  // exactly one key answered the message
  EXPECT_TRUE(port.Frames().empty());
}

// The status is written twice, first after the E and then as the open's status, so a status of 16
// shows as "E1616".
INSTANTIATE_TEST_SUITE_P(
    Ports, FailedOpen,
    ::testing::Values(FailedOpenCase{"Missing", "3", 0, "Invalid Port Number: 3   E22"},
                      FailedOpenCase{"Busy", "1", EBUSY, "Invalid Port Number: 1   E1616"},
                      FailedOpenCase{"Refused", "1", EACCES, "Invalid Port Number: 1   E1313"},
                      FailedOpenCase{"OutsideTheTable", "10", 0, "Invalid Port Number: 10   E1919"}),
    [](const auto& test) { return std::string(test.param.name); });

class NonNumericPort : public SessionRun, public ::testing::WithParamInterface<const char*> {};

// "99999999999" does not fit in 32 bits, so it counts as not a number, like "abc", "1x" and "1.5".
TEST_P(NonNumericPort, EndsWithTheRuntimeMessageAndANonZeroStatus) {
  screen.TypeChar('y', kStartMs + 1);
  if (std::string(GetParam()) != "<end>") screen.TypeLine(GetParam());
  const int status = Run();
  EXPECT_NE(status, 0);
  EXPECT_EQ(status, kInvalidNumericInput);
  EXPECT_NE(screen.Transcript().find("\r\nInvalid numeric input"), std::string::npos);
  EXPECT_TRUE(device.Opened().empty());
  EXPECT_TRUE(port.Frames().empty());
  // A bad port number ends the session before the name prompt is shown.
  EXPECT_EQ(screen.Transcript().find("Enter Operator Name"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, NonNumericPort, ::testing::Values("abc", "1x", "1.5", "99999999999"));

// The input ends at a prompt: end of input, Ctrl+C or Ctrl+D on an empty line,
// a hang-up or a termination all give an empty line and the console's end.
class InputEndsAtAPrompt : public SessionRun, public ::testing::WithParamInterface<const char*> {};

// For "operator" only the port line is typed, so the input ends at the name prompt. For "port"
// nothing follows the notice's y.
TEST_P(InputEndsAtAPrompt, EndsBeforeThePortIsOpenedAndSendsNothing) {
  screen.TypeChar('y', kStartMs + 1);
  const std::string prompt = GetParam();
  if (prompt == "operator") screen.TypeLine("1");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(device.Opened().empty());
  EXPECT_TRUE(port.Frames().empty());
  EXPECT_EQ(screen.Transcript().find("Open Comport"), std::string::npos);
  EXPECT_EQ(screen.Transcript().find("Invalid numeric input"), std::string::npos);
  EXPECT_EQ(screen.Transcript().find("Enter Operator Name") != std::string::npos, prompt == "operator");
}

INSTANTIATE_TEST_SUITE_P(Prompts, InputEndsAtAPrompt, ::testing::Values("port", "operator"));

// --port and --operator, or the user's settings: the prompts show answered,
// as if typed, and no key is read for them.
struct AnsweredCase {
  const char* name;
  std::optional<int32_t> port;
  std::optional<std::string> operatorName;
  // Lines typed for the prompts that were not answered before the start.
  std::vector<std::string> typedLines;
};
void PrintTo(const AnsweredCase& c, std::ostream* os) { *os << c.name; }

class AnsweredPrompts : public SessionRun, public ::testing::WithParamInterface<AnsweredCase> {};

// Each combination must show both answers in the transcript as if typed, byte for byte, and then
// reach CC and end with CQ.
TEST_P(AnsweredPrompts, ShowAsTypedAndTheSessionGoesOnAsAfterTyping) {
  const AnsweredCase& c = GetParam();
  screen.TypeChar('y', kStartMs + 1);  // the notice is always the operator's own
  for (const std::string& line : c.typedLines) screen.TypeLine(line);
  MenuKeys({CharKey(27)});
  PromptAnswers answers;
  answers.port = c.port;
  answers.operatorName = c.operatorName;
  ASSERT_EQ(RunSession(screen, clock, device, SessionObserver::None(), nullptr, answers), 0);
  EXPECT_NE(screen.Transcript().find("Enter Port Number to Travik [1,2] 1\r\nEnter Operator Name J\x81rgen M\x81ller\r\n"
                                     "Open Comport 0\r\r\nCommunication Request to Hardware CC"),
            std::string::npos)
      << screen.Transcript();
  // The name from either source appears byte for byte behind the Operator label on row 3 of the
  // menu.
  EXPECT_EQ(screen.At(7, 3, 29), "Operator" + std::string(8, ' ') + "J\x81rgen M\x81ller");
  EXPECT_EQ(Requests().front(), "CR");
  EXPECT_EQ(Requests().back(), "CQ");
}

INSTANTIATE_TEST_SUITE_P(
    Given, AnsweredPrompts,
    ::testing::Values(AnsweredCase{"Both", 1, "J\x81rgen M\x81ller", {}},
                      AnsweredCase{"PortOnly", 1, std::nullopt, {"J\x81rgen M\x81ller"}},
                      AnsweredCase{"OperatorOnly", std::nullopt, "J\x81rgen M\x81ller", {"1"}}),
    [](const auto& test) { return std::string(test.param.name); });

// A port given before the start that fails to open still shows its message and waits for 'k', and
// the run ends with kNoLink.
TEST_F(SessionRun, AnAnsweredPortThatDoesNotOpenEndsWithTheNoLinkStatus) {
  screen.TypeChar('y', kStartMs + 1);
  screen.TypeChar('k', kStartMs + 2);  // acknowledges the port layer's message
  PromptAnswers answers;
  answers.port = 3;
  answers.operatorName = "Ann";
  EXPECT_EQ(RunSession(screen, clock, device, SessionObserver::None(), nullptr, answers), kNoLink);
  EXPECT_NE(screen.Transcript().find("Enter Port Number to Travik [1,2] 3\r\nEnter Operator Name Ann\r\n"
                                     "Open Comport Invalid Port Number: 3   E2"),
            std::string::npos)
      << screen.Transcript();
  EXPECT_TRUE(port.Frames().empty());
}

// No key is read for an answered name, so an Esc typed after the notice's Y
// would be lost in the open's flush: it is the stop, before the port opens.
TEST_F(SessionRun, AnEscTypedAheadOfAnsweredPromptsEndsBeforeThePortIsOpened) {
  // The Esc has the same timestamp as the y, so it is already waiting when the answered name
  // prompt checks for a stop.
  screen.TypeChar('y', kStartMs + 1);
  screen.TypeChar(27, kStartMs + 1);
  PromptAnswers answers;
  answers.port = 1;
  answers.operatorName = "Ann";
  // The status is 0, not kNoLink, because the session ends before the port is opened.
  EXPECT_EQ(RunSession(screen, clock, device, SessionObserver::None(), nullptr, answers), 0);
  EXPECT_NE(screen.Transcript().find("Enter Operator Name Ann\r\n"), std::string::npos) << screen.Transcript();
  EXPECT_EQ(screen.Transcript().find("Open Comport"), std::string::npos);
  EXPECT_TRUE(device.Opened().empty());
  EXPECT_TRUE(port.Frames().empty());
}

// The reply "E1" to the Levels word reads as 0. The keys t and T then write nothing to DM6, while
// b writes word 20's value of 200.
TEST_F(SessionRun, ConfigurationWordUnreadAtStartUpMovesNothingThatNeedsIt) {
  controller.Reply("RD DM25", "E1");
  controller.SetWord(20, 200);
  controller.SetWord(21, 300);
  controller.SetWord(23, 250);
  Operator("1");
  MenuKeys({CharKey('t'), CharKey('T'), CharKey('b'), CharKey(27)});
  ASSERT_EQ(Run(), 0);
  EXPECT_NE(screen.Transcript().find("Levels 0\r\r\n"), std::string::npos);
  // The level value is right-aligned in a 29-column field, so the single 0 follows 14 blanks.
  EXPECT_EQ(screen.At(43, 3, 29), "Cassette Level" + std::string(14, ' ') + "0");
  // Only "b" moves: its positions do not depend on the levels.
  const std::vector<std::string> r = Requests();
  std::vector<std::string> writes;
  for (const std::string& request : r) {
    if (request.rfind("WR DM6 ", 0) == 0) writes.push_back(request);
  }
  EXPECT_EQ(writes, std::vector<std::string>{"WR DM6 200"});
}

// The single Esc rings once and leads to the exit steps; 'i' is never read.
TEST_F(SessionRun, EscAtTheMenuRingsOnceResetsAndQuits) {
  Operator("1");
  MenuKeys({CharKey(27), CharKey('i')});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(screen.Bells(), 1);
  EXPECT_EQ(screen.PendingKeys(), 1);
  const std::vector<std::string> tail = RequestsFrom(Requests(), IndexOf("RD 13") + 1);
  // The exit reads DM6 twice, resets and sets its bits, reads 2, clears DM123 and ends with CQ.
  const std::vector<std::string> expected{"RD DM6", "RD DM6", "RS 1603", "ST 1600", "ST 1903",
                                          "ST 1902", "RD 2",   "WR DM123 0", "CQ"};
  EXPECT_EQ(tail, expected);
}

// A 24-row terminal makes the menu screen scroll.
class SmallTerminal : public SessionRun {
 protected:
  SmallTerminal() : SessionRun(24) {}
};

// The live values must be written at their labels' rows after the scroll, not at the rows they
// were first drawn on.
TEST_F(SmallTerminal, LiveValuesLandOnTheirLabelsAfterTheScreenScrolled) {
  controller.SetWord(6, 1234);
  controller.SetWord(80, 77);
  controller.Reply("RD 13", "1");
  Operator("1");
  MenuKeys({CharKey('A'), CharKey(27)});
  ASSERT_EQ(Run(), 0);

  ASSERT_GE(screen.ScrolledLines(), 1);
  EXPECT_EQ(screen.At(7, 21, 20), "Actual Lift Position");
  // Word 6 holds 1234, shown right-aligned in five columns; word 80's 77 appears at column 67.
  EXPECT_EQ(screen.At(30, 21, 5), " 1234");
  EXPECT_EQ(screen.At(67, 21, 5), "   77");
  EXPECT_EQ(screen.At(7, 22, 15), "Shovel Position");
  // The controller's reply "1" to "RD 13" shows as IN.
  EXPECT_EQ(screen.At(30, 22, 5), "   IN");
  EXPECT_EQ(screen.At(7, 23, 19), "Please select now >");
  EXPECT_EQ(screen.At(27, 23, 2), "OK");  // the exit's reset writes its replies at the prompt
}

}  // namespace
}  // namespace session
