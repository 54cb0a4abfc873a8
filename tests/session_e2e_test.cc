// The real program in a real terminal (tmux) against the real simulator:
// what the operator sees, by text and by column, and what reaches the
// controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using e2e::Columns;
using e2e::kMenuPrompt;
using e2e::kPortPrompt;
using e2e::Row;
using e2e::RowOf;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using e2e::Width;
using namespace std::chrono_literals;

// Builds the horizontal rule drawn under the header and under the menu: 65 box-drawing characters,
// each three bytes in UTF-8. The string is therefore 195 bytes but 65 columns wide, and with the
// six-space indent the rule row spans 71 columns, as the width check expects.
std::string Rule() {
  std::string rule;
  for (int i = 0; i < 65; ++i) rule += "\u2500";
  return rule;
}

/// A value right-aligned in a field of five, as the live fields show it.
std::string Field5(long value) {
  // Pads on the left to five columns, so 1234 gives " 1234" and -50 gives "  -50". A number longer
  // than five characters gets no padding and is returned whole, because the min caps the padding
  // at zero: 123456 gives "123456".
  std::string text = std::to_string(value);
  return std::string(5 - std::min<std::size_t>(5, text.size()), ' ') + text;
}

// The simulator's carousel for the sessions below; a fast lift keeps the
// moves short on a loaded machine.
const std::vector<std::string> kCarousel = {"--levels", "17", "--serial", "4711", "--carpos", "12",
                                            "--lift-speed", "20000"};

// The closing question of the notice, with its trailing space. The refusal test expects the
// contact text to follow this question directly.
const std::string kNoticePrompt = "  [Y]es, I am entitled to use this program and fully understood above lines ";

// Each test owns a scratch folder, one simulator and one terminal running the program. dir_ is
// declared first, so it is destroyed last, after the terminal and the simulator that work inside
// it.
class SessionTest : public ::testing::Test {
 protected:
  // Starts the simulator with kCarousel unless a test passes its own options. If it fails to
  // start, the failure message carries the simulator's log.
  void StartSimulator(std::vector<std::string> options = kCarousel) {
    simulator_ = std::make_unique<Simulator>(dir_, std::move(options));
    ASSERT_TRUE(simulator_->Started()) << simulator_->Log();
  }

  // Runs the command in an 80-column terminal with `rows` rows. It returns once the notice is on
  // the screen, so keys sent afterwards answer the notice and nothing earlier.
  void StartProgram(const std::string& command, int rows = 25) {
    terminal_ = std::make_unique<Terminal>(dir_, command, 80, rows);
    ASSERT_TRUE(terminal_->WaitForText(e2e::kNotice)) << terminal_->ScreenText();
  }

  // The simulator has to come first, because the program's command names the simulator's link.
  void StartSession(std::vector<std::string> options = kCarousel, int rows = 25) {
    StartSimulator(std::move(options));
    StartProgram(e2e::ServiceCommand(simulator_->Link()), rows);
  }

  /// Acknowledges the notice and answers the two prompts.
  void Enter(const std::string& port, const std::string& name = "Otto") {
    // Answers the notice, the port prompt and the operator prompt through the harness.
    ASSERT_TRUE(e2e::LogIn(*terminal_, port, name));
  }

  /// Waits until the first pass wrote the live values: the menu then reads a key.
  void WaitForMenu() {
    // On failure, prints both the screen and the simulator's log, since either side may have
    // stalled.
    ASSERT_TRUE(e2e::WaitForFirstPass(*terminal_)) << terminal_->ScreenText() << simulator_->Log();
  }

  // The usual way into the menu for the key tests: port 1 and the default operator. Request counts
  // taken after it begin behind the first pass.
  void LogIn() {
    Enter("1");
    WaitForMenu();
    // The program may show the values before the pass's last request has
    // come: wait for its lift reading, so counts taken now start behind it.
    ASSERT_TRUE(simulator_->WaitForPassEnd());
  }

  /// The live field of a labelled row, columns first..last.
  std::string FieldOf(const std::string& label, int first, int last) const {
    // Columns are counted from 1 and both ends are included. Columns 7 to 26 hold the 20
    // characters of "Actual Lift Position" after the six-space indent.
    return e2e::FieldOf(terminal_->Screen(), label, first, last);
  }

  // The prompt row is six spaces, then "Please select now >" (19 characters), then a space, so the
  // echoed key sits in column 27.
  std::string Echo() const { return FieldOf(kMenuPrompt, 27, 27); }

  // Only requests from index `from` on count. Tests take `from` as the request count just before
  // their key, so older requests cannot satisfy the wait.
  bool WaitForRequest(std::size_t from, const std::string& request) const {
    return simulator_->WaitForRequest(from, request);
  }

  std::vector<std::string> RequestsFrom(std::size_t from) const { return simulator_->RequestsFrom(from); }

  // Returns the reply as text. Callers prefix "0" before std::stol, so an empty reply reads as 0
  // instead of throwing.
  std::string LastReply(const std::string& request) const { return simulator_->LastReply(request); }

  // The terminal settings recorded before the program ran. Tests compare them with the settings
  // after exit to prove the program restored the terminal.
  std::string SttyBefore() const { return e2e::ReadFile(dir_.File("stty.before")); }

  ScratchDir dir_;
  std::unique_ptr<Simulator> simulator_;
  std::unique_ptr<Terminal> terminal_;
};

// --- The notice ---------------------------------------------------------------

class RefusedNoticeTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Any key except yes refuses the notice. The program then shows the contact and waits for one more
// key before ending with status 0, without sending any request.
TEST_P(RefusedNoticeTest, ShowsTheContactBehindThePromptAndEndsAfterOneKey) {
  StartSession();
  // The parameter is a tmux key name, sent as that key.
  terminal_->SendKeys({GetParam()});
  // The prompt and the contact fill the 80 columns of row 22 and go on in row 23.
  ASSERT_TRUE(terminal_->WaitForText("contact applications at Dorvane AG, ")) << terminal_->ScreenText();
  const auto screen = terminal_->Screen();
  const std::string rows = Row(screen, 22) + Row(screen, 23);
  // A full row of 80 columns is what pushes the text on into row 23. Joining the two rows lets the
  // prefix check run across the wrap.
  EXPECT_EQ(Width(Row(screen, 22)), 80);
  EXPECT_EQ(rows.rfind(kNoticePrompt + "Please contact applications at Dorvane AG, +", 0), 0u) << rows;
  // After showing the contact, the program is still waiting for its key.
  EXPECT_FALSE(terminal_->Exited());

  terminal_->SendKeys({"q"});
  ASSERT_TRUE(terminal_->WaitForExit());
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  // The refusal comes before the port is opened, so the simulator sees nothing.
  EXPECT_THAT(simulator_->Requests(), ::testing::IsEmpty());
  // Even a refused session has to leave the terminal modes as they were.
  EXPECT_EQ(terminal_->SttyAfterExit(), SttyBefore());
}

// Enter, Escape, an arrow key and Space all refuse the notice, just like "n".
INSTANTIATE_TEST_SUITE_P(Keys, RefusedNoticeTest, ::testing::Values("n", "Enter", "Escape", "Up", "Space"));

// "Y" accepts the notice. The port prompt then sits in the top row, so the notice was cleared, and
// no warning is shown.
TEST_F(SessionTest, AcceptedNoticeLeadsToThePortPrompt) {
  StartSession();
  terminal_->SendKeys({"Y"});
  ASSERT_TRUE(terminal_->WaitForText(kPortPrompt)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->Screen()[0], "Enter Port Number to Travik [1,2]");
  EXPECT_THAT(terminal_->ScreenText(), ::testing::Not(::testing::HasSubstr("Warning")));
  // Escape only answers the prompt before the fixture is torn down; what it does is not checked
  // here.
  terminal_->SendKeys({"Escape"});
}

// --- Start-up with the link up ---------------------------------------------------

TEST_F(SessionTest, StartUpListsTheConfigurationThenDrawsHeaderAndMenu) {
  // A slow ready relay keeps the list on the screen while the carousel initialises.
  // Margin: two ready waits of 1.5 s hold it at least 3 s; it is read at once.
  std::vector<std::string> options = kCarousel;
  // The 1234 lift start is the value the lift field must show later, in columns 30 to 34.
  options.insert(options.end(), {"--busy-ms", "1500", "--lift-start", "1234"});
  StartSession(options);
  Enter("1");
  // "Activate" is the last line of the list, so once it appears the whole list is on the screen.
  ASSERT_TRUE(terminal_->WaitForText("Activate")) << terminal_->ScreenText();
  const std::vector<std::string> list = {
      "Enter Port Number to Travik [1,2] 1",
      "Enter Operator Name Otto",
      "Open Comport 0",
      "Communication Request to Hardware CC",
      "",
      "Levels 17",
      "CarPos 12",
      "S-Nbr  4711",
      "zOfs   300",
      "dzPlc  150",
      "zPth   420",
      "zXfer  2000",
      "dzXfer 120",
      "2170",
      "Activate",
  };
  const auto startUp = terminal_->Screen();
  // The top rows must match the list exactly and in order, empty row included.
  ASSERT_GE(startUp.size(), list.size());
  EXPECT_EQ(std::vector<std::string>(startUp.begin(), startUp.begin() + static_cast<long>(list.size())), list);
  // Sixteen agreed readings before the activation. "Activate " is on the
  // screen before its request goes out, so the trace may still lag behind.
  ASSERT_TRUE(e2e::WaitUntil([&] {
    const auto sent = simulator_->Requests();
    return std::find(sent.begin(), sent.end(), "ST 1801") != sent.end();
  }));
  const auto requests = simulator_->Requests();
  const auto activation = std::find(requests.begin(), requests.end(), "ST 1801");
  ASSERT_NE(activation, requests.end());
  // Each of the eight words read twice in a row; a loaded machine may add an
  // attempt whose reply the 55 ms read missed.
  std::vector<std::pair<std::string, int>> reads;
  // Groups the RD DM requests before the activation into runs of equal requests; other requests
  // are skipped without breaking a run. For example, X, X, Y, Y, Y gives {(X, 2), (Y, 3)}.
  for (auto r = requests.begin(); r != activation; ++r) {
    if (r->rfind("RD DM", 0) != 0) continue;
    if (reads.empty() || reads.back().first != *r) reads.emplace_back(*r, 0);
    ++reads.back().second;
  }
  // Exactly eight runs, so a word read again after another word would show up as a ninth run.
  EXPECT_EQ(reads.size(), 8u) << ::testing::PrintToString(reads);
  // Two agreeing readings are the minimum; a third attempt for a missed reply is allowed.
  for (const auto& [word, times] : reads) EXPECT_GE(times, 2) << word;

  WaitForMenu();
  const auto screen = terminal_->Screen();
  const std::vector<std::string> fixedRows = {
      "      Dorvane Instruments                         MXT Handler Carrousel",
      "      Serial Number            4711       Carrousel Positions        12",
      "      Operator                 Otto       Cassette Level             17",
  };
  // Rows 1 to 3 have no clock in them, so they are compared whole.
  for (std::size_t i = 0; i < fixedRows.size(); ++i) EXPECT_EQ(screen[i], fixedRows[i]) << "row " << i + 1;
  // The date and the time change between runs, so rows 4 and 5 check only their shape and the
  // fixed right half.
  EXPECT_THAT(screen[3], ::testing::MatchesRegex("      Date {17}[0-9][0-9]-[0-9][0-9]-[0-9][0-9]       "
                                                 "Lift z-Offset {13}300"));
  EXPECT_THAT(screen[4], ::testing::MatchesRegex("      Time {17}[0-9][0-9]:[0-9][0-9]:[0-9][0-9]       "
                                                 "Lift Cassette dz {10}150"));
  EXPECT_EQ(screen[5], "      Version       V 0.04,17.09.A2       Cassette Pitch            420");
  EXPECT_EQ(screen[6], "      Simul. Lift Tolerance   +/-50       X-fer Station z          2000");
  EXPECT_EQ(screen[7], "                                          X-fer Station dz          120");
  EXPECT_EQ(screen[8], "      " + Rule());
  const std::vector<std::string> menu = {
      "      I ............ Initialize               R ................. Reset",
      "      f .. Lower x-Fer.Position               F . Higher x-Fer.Position",
      "      b . Lower Cassette Bottom               B . Upper Cassette Bottom",
      "      t .... Lower Cassette Top               T .... Upper Cassette Top",
      "      s ......... Shovel In/Out               S ........... Shovel Test",
      "      n ........... Turn In/Out               N ............. Turn Test",
      "      w ............... Swap In               W ............. Swap Test",
      "      1 ....... Cassette Slot 1               2 ....... Cassette Slot 2",
      "      \u25B2 ............... Lift Up               \u25BC ............. Lift Down",
      "      \u25C4 ........ Turn 1 Step In               \u25BA ....... Turn 1 Step Out",
      "                                              esc ................ Quit",
      "      " + Rule(),
  };
  for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(screen[9 + i], menu[i]) << "row " << i + 10;
  // Every other row from the header down to the second rule has to span exactly 71 columns; rows 8
  // and 20 are left out of this check.
  for (int row = 1; row <= 21; ++row)
    if (row != 8 && row != 20) {
      EXPECT_EQ(Width(screen[static_cast<std::size_t>(row - 1)]), 71) << "row " << row;
    }

  // The live values at their columns, as the simulator gave them.
  EXPECT_EQ(Columns(screen[21], 7, 26), "Actual Lift Position");
  // The simulator's lift start of 1234, right-aligned in the five-column field.
  EXPECT_EQ(Columns(screen[21], 30, 34), " 1234");
  EXPECT_EQ(Columns(screen[21], 46, 65), "Actual Trun Position");
  // The reply shown left the simulator a moment before its trace line.
  EXPECT_TRUE(WaitUntil([&] { return Columns(screen[21], 67, 71) == Field5(std::stol("0" + LastReply("RD DM80"))); }))
      << Columns(screen[21], 67, 71) << " against " << LastReply("RD DM80");
  EXPECT_EQ(Columns(screen[22], 7, 21), "Shovel Position");
  // The shovel starts in, shown right-aligned as "   IN".
  EXPECT_EQ(Columns(screen[22], 30, 34), "   IN");
  EXPECT_EQ(screen[23], "      Please select now >");
  // Nothing in the start-up moved two parts into each other in the simulator.
  EXPECT_EQ(simulator_->Collisions(), 0);
}

// --- No link -------------------------------------------------------------------

class NoLinkTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

// Each parameter makes the simulator fail the link. The program draws the menu with its default
// values and ends with the no-link status without waiting for a key.
TEST_P(NoLinkTest, DrawsTheMenuWithDefaultsAndEndsWithoutReadingAKey) {
  std::vector<std::string> options = kCarousel;
  options.push_back(GetParam());
  StartSession(options);
  Enter("1");
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kNoLinkStatus) << "a script tells it from a visit";
  EXPECT_TRUE(terminal_->WaitForOutput("No Communication to Hardware...")) << terminal_->Output();

  const auto screen = terminal_->Screen();
  // Default values: serial number 0, 9 carousel positions, level 21 and a transfer z of 0.
  EXPECT_EQ(screen[1], "      Serial Number               0       Carrousel Positions         9");
  EXPECT_EQ(screen[2], "      Operator                 Otto       Cassette Level             21");
  EXPECT_EQ(screen[6], "      Simul. Lift Tolerance   +/-50       X-fer Station z             0");
  EXPECT_EQ(screen[19], "                                              esc ................ Quit");
  // The loop never ran: no live value was written.
  EXPECT_EQ(screen[21], "      Actual Lift Position                   Actual Trun Position");
  EXPECT_EQ(screen[22], "      Shovel Position");
  EXPECT_EQ(screen[23], "      Please select now >");

  // The program still sends CQ on its way out, even without a link.
  ASSERT_TRUE(simulator_->WaitForLastRequest("CQ"));
  const auto requests = simulator_->Requests();
  // The link attempt starts with CR. Neither the activation (ST 1801) nor RS 1603 from the reset
  // sequence is sent.
  EXPECT_EQ(requests.front(), "CR");
  EXPECT_THAT(requests, ::testing::Not(::testing::Contains("ST 1801")));
  EXPECT_THAT(requests, ::testing::Not(::testing::Contains("RS 1603")));
  EXPECT_EQ(terminal_->SttyAfterExit(), SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(Faults, NoLinkTest, ::testing::Values("--silent", "--no-cc"));

// --- Ports that cannot be opened ---------------------------------------------------

struct BadPortCase {
  // The test-name suffix, also printed by PrintTo.
  const char* name;
  // A path under the scratch folder. "missing" names a file that was never created.
  const char* comPath;  // what CAROUSEL_COM1 names; null: the simulator's link
  // The port number typed at the prompt.
  const char* typed;
  // The error text expected after "Open Comport ".
  const char* message;
};

// gtest prints a failing parameter with this function, so a failure shows the case name instead of
// the struct's bytes.
void PrintTo(const BadPortCase& c, std::ostream* out) { *out << c.name; }

class BadPortTest : public SessionTest, public ::testing::WithParamInterface<BadPortCase> {};

// An open that fails is reported and the program waits for a key. After the key it takes the same
// no-link exit as a silent controller, and no request is ever sent.
TEST_P(BadPortTest, ReportsWaitsForAKeyThenTakesTheNoLinkBranch) {
  const BadPortCase& c = GetParam();
  StartSimulator();
  // With no path given, the case uses the working link and fails only on the typed number.
  const std::string link = c.comPath ? dir_.File(c.comPath) : simulator_->Link();
  StartProgram(e2e::ServiceCommand(link));
  Enter(c.typed);
  ASSERT_TRUE(terminal_->WaitForText(std::string("Open Comport ") + c.message)) << terminal_->ScreenText();
  // It waits for the key: nothing more happens until one comes.
  EXPECT_FALSE(terminal_->Exited());
  // Until the key comes, the no-link message has not been written.
  EXPECT_THAT(terminal_->Output(), ::testing::Not(::testing::HasSubstr("No Communication")));

  terminal_->SendKeys({"q"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kNoLinkStatus);
  EXPECT_TRUE(terminal_->WaitForOutput("No Communication to Hardware...")) << terminal_->Output();
  // The no-link branch draws the header with the default cassette level 21.
  EXPECT_EQ(terminal_->Screen()[2], "      Operator                 Otto       Cassette Level             21");
  EXPECT_THAT(simulator_->Requests(), ::testing::IsEmpty());
  EXPECT_EQ(terminal_->SttyAfterExit(), SttyBefore());
}

// A missing device file behind port 1 gives E2. Ports 0 and 200 on the working link give E19.
INSTANTIATE_TEST_SUITE_P(Ports, BadPortTest,
                         ::testing::Values(BadPortCase{"MissingDevice", "missing", "1", "Invalid Port Number: 1   E2"},
                                           BadPortCase{"Zero", nullptr, "0", "Invalid Port Number: 0   E19"},
                                           BadPortCase{"OutOfTable", nullptr, "200", "Invalid Port Number: 200   E19"}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Answers given before the start ------------------------------------------

/// The program's output with its escape sequences taken out: the texts as
/// they were written (the terminal's line ends CR CR LF), also those a later
/// screen cleared away.
std::string WrittenText(const std::string& output) {
  // Keeps every byte outside escape sequences. For example, "\x1b[2Jab\x1b7c" gives "abc".
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
      continue;
    }
    // CSI: ESC [ parameters, then a final byte from @ to ~.
    if (i + 1 < output.size() && output[i + 1] == '[') {
      // Skips ESC and "[", then the parameter bytes; the final byte is passed over by the loop's
      // own ++i. A CSI cut short at the end of the output just ends the scan.
      i += 2;
      while (i < output.size() && (output[i] < '@' || output[i] > '~')) ++i;
    } else {
      // This skips ESC, and the loop's ++i then skips the byte that follows it. An ESC at the very
      // end of the output ends the loop.
      ++i;  // a two-byte sequence (ESC 7, ESC 8, ESC =...)
    }
  }
  return text;
}

/// The end line of the one log in `folder`: its reason and status.
std::pair<std::string, int> EndOfTheLog(const std::string& folder) {
  // The first end line wins. A log without one gives {"none", -1}, which fails any check for a
  // real status.
  for (const servicelog::JsonObject& line : e2e::LogLines(e2e::OnlyLogFile(folder))) {
    if (e2e::Text(line, "event") == "end") {
      return {e2e::Text(line, "reason"), static_cast<int>(e2e::Number(line, "status"))};
    }
  }
  return {"none", -1};
}

TEST_F(SessionTest, PortAndOperatorGivenOnTheCommandLineShowAsTypedAndTheVisitGoesOn) {
  StartSimulator();
  // The operator's name is single-quoted for the shell, and its ü is UTF-8.
  StartProgram(e2e::ServiceCommand(simulator_->Link()) + " --port 1 --operator 'J\u00fcrgen M\u00fcller'");
  // The notice is the operator's own answer still.
  EXPECT_THAT(terminal_->Output(), ::testing::Not(::testing::HasSubstr(kPortPrompt)));
  // Lowercase "y" accepts the notice too.
  terminal_->SendKeys({"y"});
  WaitForMenu();
  // Text that a later screen cleared is still in the raw output. With the escape sequences
  // removed, it shows each answer written behind its prompt, and each line ends in CR CR LF.
  EXPECT_THAT(WrittenText(terminal_->Output()),
              ::testing::HasSubstr("Enter Port Number to Travik [1,2] 1\r\r\nEnter Operator Name J\u00fcrgen M\u00fcller\r\r\n"
                                   "Open Comport 0"));
  // The header shows the name as typed. Its two ü characters take one column each, so the right
  // half keeps its columns.
  EXPECT_EQ(terminal_->Screen()[2], "      Operator        J\u00fcrgen M\u00fcller       Cassette Level             17");
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  EXPECT_TRUE(simulator_->WaitForLastRequest("CQ"));
}

// The user's settings file answers what the command line leaves open, and
// gives the visit's site.
TEST_F(SessionTest, TheSettingsFileAnswersWhatTheCommandLineLeavesOpen) {
  StartSimulator();
  const std::string config = dir_.File("config"), logs = dir_.File("logs");
  // The program's settings file goes under XDG_CONFIG_HOME, in carousel-service/settings.
  ASSERT_EQ(std::system(("mkdir -p " + e2e::Quote(config + "/carousel-service")).c_str()), 0);
  // A comment line, then three settings. The command line gives only the operator, so the port and
  // the site have to come from this file.
  std::ofstream(config + "/carousel-service/settings") << "# the lab's laptop\n"
                                                          "operator = Tess Tester\n"
                                                          "site = Lab 3, building 2\n"
                                                          "port = 1\n";
  // The quoted variables send the program to the scratch config folder and to the scratch log
  // folder.
  StartProgram("XDG_CONFIG_HOME=" + e2e::Quote(config) + " CAROUSEL_LOG_DIR=" + e2e::Quote(logs) + " " +
               e2e::ServiceCommand(simulator_->Link()) + " --operator Otto");
  terminal_->SendKeys({"y"});
  WaitForMenu();
  EXPECT_THAT(WrittenText(terminal_->Output()),
              ::testing::HasSubstr("Enter Port Number to Travik [1,2] 1\r\r\nEnter Operator Name Otto\r\r\n"));
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  const std::vector<servicelog::JsonObject> log = e2e::LogLines(e2e::OnlyLogFile(logs));
  ASSERT_FALSE(log.empty());
  // The site is recorded in the log's first line.
  EXPECT_EQ(e2e::Text(log.front(), "site"), "Lab 3, building 2");
  EXPECT_THAT(e2e::Events(log, "operator"), ::testing::ElementsAre("Otto")) << "the command line comes first";
}

// A port that will not open, answered from the command line: the session
// never reached the controller, and the log's end line says so with the status.
TEST_F(SessionTest, AFailedOpenEndsWithItsOwnStatusAlsoInTheLogsEndLine) {
  StartSimulator();
  const std::string logs = dir_.File("logs");
  // "no-adapter" is never created, so opening port 1 fails and the command-line answers skip both
  // prompts.
  StartProgram("CAROUSEL_LOG_DIR=" + e2e::Quote(logs) + " " + e2e::ServiceCommand(dir_.File("no-adapter")) +
               " --port 1 --operator Otto");
  terminal_->SendKeys({"y"});
  ASSERT_TRUE(terminal_->WaitForText("Open Comport Invalid Port Number: 1   E2")) << terminal_->ScreenText();
  terminal_->SendKeys({"q"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kNoLinkStatus);
  // The log's end line records the reason "no link" together with the same status the process
  // exits with.
  EXPECT_EQ(EndOfTheLog(logs), std::make_pair(std::string("no link"), e2e::kNoLinkStatus));
  EXPECT_THAT(simulator_->Requests(), ::testing::IsEmpty());
}

struct RefusedStartCase {
  const char* name;
  std::vector<std::string> args;
  // When set, the settings file is written with exactly this text.
  const char* settings;  // the user's settings file; null: none
  // For a settings case, this text follows the file's path, which is why those texts start with ",
  // line N: ".
  const char* said;      // on standard error, after "carousel-service: "
};
void PrintTo(const RefusedStartCase& c, std::ostream* out) { *out << c.name; }

class RefusedStart : public SessionTest, public ::testing::WithParamInterface<RefusedStartCase> {};

// A value that will not do is a usage error before anything is drawn or opened.
TEST_P(RefusedStart, EndsWithStatusTwoAndOneLineBeforeAnythingIsOpened) {
  const RefusedStartCase& c = GetParam();
  StartSimulator();
  const std::string config = dir_.File("config");
  std::string said = std::string("carousel-service: ") + c.said + "\n";
  if (c.settings != nullptr) {
    ASSERT_EQ(std::system(("mkdir -p " + e2e::Quote(config + "/carousel-service")).c_str()), 0);
    std::ofstream(config + "/carousel-service/settings") << c.settings;
    said = "carousel-service: " + config + "/carousel-service/settings" + c.said + "\n";
  }
  std::string command = "XDG_CONFIG_HOME=" + e2e::Quote(config) + " " + e2e::ServiceCommand(simulator_->Link());
  for (const std::string& arg : c.args) command += " " + e2e::Quote(arg);
  // Standard error is redirected to a file, so the message can be compared byte for byte and
  // cannot reach the screen.
  terminal_ = std::make_unique<Terminal>(dir_, command + " 2> " + e2e::Quote(dir_.File("err")));
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 2);
  EXPECT_EQ(e2e::ReadFile(dir_.File("err")), said);
  // A screen of only spaces and newlines means nothing was drawn.
  EXPECT_EQ(terminal_->ScreenText().find_first_not_of(" \n"), std::string::npos) << "drawn:\n" << terminal_->ScreenText();
  EXPECT_THAT(simulator_->Requests(), ::testing::IsEmpty());
}

// Three kinds of case: bad command-line values, a command-line option that does not go with
// --check, and bad settings lines, including control characters that could act on the terminal.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedStart,
    ::testing::Values(
        RefusedStartCase{"PortOutsideTheTable", {"--port", "12"}, nullptr, "--port takes a port number from 1 to 9, not \"12\""},
        RefusedStartCase{"PortNotANumber", {"--port", "COM1"}, nullptr, "--port takes a port number from 1 to 9, not \"COM1\""},
        RefusedStartCase{"ControlInTheName", {"--operator", "Otto\x1b[2J"}, nullptr,
                         "--operator: the name holds a control character"},
        RefusedStartCase{"PortWithCheck", {"--check", "1", "--port", "1"}, nullptr,
                         "--port and --operator go with a session, not with --check"},
        RefusedStartCase{"SettingsPortOutsideTheTable", {}, "operator = Otto\nport = 12\n",
                         ", line 2: port takes a port number from 1 to 9, not \"12\""},
        RefusedStartCase{"SettingsUnknown", {"--port", "1"}, "colour = blue\n",
                         ", line 1: \"colour\" is no setting: the settings file holds operator, site and port"},
        RefusedStartCase{"SettingsControl", {}, "operator = Otto\x1b]2;owned\x07\n", ", line 1: the line holds a control character"}),
    [](const auto& test) { return std::string(test.param.name); });

// A port answer that is not a number ends the program with a non-zero status before the operator
// prompt. The terminal is restored and no request is sent.
TEST_F(SessionTest, NonNumericPortEndsWithTheInputErrorAndRestoresTheTerminal) {
  StartSession();
  terminal_->SendKeys({"y"});
  ASSERT_TRUE(terminal_->WaitForText(kPortPrompt));
  terminal_->SendText("abc");
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_NE(terminal_->ExitStatus(), 0);
  EXPECT_THAT(terminal_->ScreenText(), ::testing::HasSubstr("Invalid numeric input"));
  EXPECT_THAT(terminal_->ScreenText(), ::testing::Not(::testing::HasSubstr("Enter Operator Name")));
  EXPECT_EQ(terminal_->SttyAfterExit(), SttyBefore());
  EXPECT_THAT(simulator_->Requests(), ::testing::IsEmpty());
}

// --- The menu keys ------------------------------------------------------------------

// With the simulator's carousel: zXfer 2000, dzXfer 120, zOfs 300, dzPlc 150,
// zPth 420, 17 levels (top = 16 * 420 + 300 = 7020). Each key starts where the
// one before left the lift; a lower key right after its upper partner moves
// directly, since the turn is in.
struct LiftKeyCase {
  // The key that is typed.
  const char* key;
  // The lift position written as "WR DM6 <target>" and then shown in the lift field.
  long target;
  // A direct move sends no RD T13 before its write.
  bool direct;
};

// The expected targets follow from the values above. F is 2000 + 120 = 2120, f is 2000, B is 300 +
// 150 = 450, b is 300, T is 7020 + 150 = 7170, and t is 7020.
TEST_F(SessionTest, LiftKeysMoveToTheirPositionsSafelyOrDirectly) {
  StartSession();
  LogIn();
  const LiftKeyCase cases[] = {{"F", 2120, false}, {"f", 2000, true}, {"B", 450, false},
                               {"b", 300, true},   {"T", 7170, false}, {"t", 7020, true}};
  for (const LiftKeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    // Only requests after this index belong to this key.
    const std::size_t before = simulator_->Requests().size();
    terminal_->SendText(c.key);
    const std::string write = "WR DM6 " + std::to_string(c.target);
    ASSERT_TRUE(WaitForRequest(before, write));
    // The echo and the lift field show that the program finished the key and drew its result.
    ASSERT_TRUE(WaitUntil([&] { return Echo() == c.key && FieldOf("Actual Lift Position", 30, 34) == Field5(c.target); }))
        << terminal_->ScreenText();
    // The requests up to the position write are the checks made before the move.
    const auto sent = RequestsFrom(before);
    const auto written = std::find(sent.begin(), sent.end(), write);
    const std::vector<std::string> beforeMove(sent.begin(), written);
    if (c.direct) {
      // The lower key follows its upper partner, so the turn is still in and the RD T13 check is
      // left out.
      EXPECT_THAT(beforeMove, ::testing::Not(::testing::Contains("RD T13")));
      // Read twice: the direct move is taken on two agreeing "in" readings.
      EXPECT_EQ(std::count(beforeMove.begin(), beforeMove.end(), "RD T14"), 2);
    } else {
      EXPECT_THAT(beforeMove, ::testing::Contains("RD T13"));
    }
    // Shovel and turn were in: nothing was pulled in or put out.
    for (const std::string& request : sent) EXPECT_EQ(request.find("1701"), std::string::npos) << request;
    for (const std::string& request : sent) EXPECT_EQ(request.find("1702"), std::string::npos) << request;
  }

  // Single steps from 7020: Up 20, Shift+Up 200, Down 20.
  const struct {
    const char* key;
    long target;
  } steps[] = {{"Up", 7040}, {"S-Up", 7240}, {"Down", 7220}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    const std::size_t before = simulator_->Requests().size();
    terminal_->SendKeys({step.key});
    ASSERT_TRUE(WaitForRequest(before, "WR DM6 " + std::to_string(step.target)));
    ASSERT_TRUE(WaitUntil([&] { return FieldOf("Actual Lift Position", 30, 34) == Field5(step.target); }))
        << terminal_->ScreenText();
  }
  // Neither the keys nor the steps caused a collision in the simulator.
  EXPECT_EQ(simulator_->Collisions(), 0);
}

TEST_F(SessionTest, TurnShovelAndSwapKeys) {
  StartSession();
  LogIn();
  struct TurnCase {
    const char* key;
    const char* command;
    const char* positionWord;
  };
  // Each turn key sends its command; the field then shows the reply to that key's position word.
  const TurnCase turns[] = {{"1", "WR DM50 72", "RD DM80"}, {"2", "WR DM50 79", "RD DM81"}, {"n", "ST 1702", "RD DM82"}};
  for (const TurnCase& c : turns) {
    SCOPED_TRACE(c.key);
    const std::size_t before = simulator_->Requests().size();
    terminal_->SendText(c.key);
    ASSERT_TRUE(WaitForRequest(before, c.command));
    ASSERT_TRUE(WaitForRequest(before, c.positionWord));
    // Waits for both the echo and the turn field, because the screen can lag behind the reply in
    // the trace.
    ASSERT_TRUE(WaitUntil([&] {
      return Echo() == c.key &&
             FieldOf("Actual Trun Position", 67, 71) == Field5(std::stol("0" + LastReply(c.positionWord)));
    })) << terminal_->ScreenText();
  }

  // The shovel goes out, then in again; the field follows.
  const struct {
    const char* command;
    const char* shown;
  } shovel[] = {{"ST 1701", "  OUT"}, {"RS 1701", "   IN"}};
  for (const auto& c : shovel) {
    SCOPED_TRACE(c.command);
    const std::size_t before = simulator_->Requests().size();
    terminal_->SendText("s");
    ASSERT_TRUE(WaitForRequest(before, c.command));
    ASSERT_TRUE(WaitUntil([&] { return FieldOf("Shovel Position", 30, 34) == c.shown; })) << terminal_->ScreenText();
  }

  const std::size_t before = simulator_->Requests().size();
  terminal_->SendText("w");
  // The swap key is checked only for its relay request and its echo.
  ASSERT_TRUE(WaitForRequest(before, "ST 1912"));
  ASSERT_TRUE(WaitUntil([&] { return Echo() == "w"; })) << terminal_->ScreenText();
  EXPECT_EQ(simulator_->Collisions(), 0);
}

// An unknown key rings the bell and sends nothing but the next pass's lift readings. Reset asks
// first: "n" sends nothing, while "y" sends the reset sequence in order.
TEST_F(SessionTest, KeysWithoutEffectSendNothingAndResetNeedsYes) {
  StartSession();
  LogIn();
  // A key without command: only the next pass's lift reading follows.
  std::size_t before = simulator_->Requests().size();
  terminal_->SendText("x");
  // At least two requests, so more than one pass has run when the check is made.
  ASSERT_TRUE(WaitUntil([&] { return Echo() == "x" && RequestsFrom(before).size() >= 2; })) << terminal_->ScreenText();
  EXPECT_THAT(RequestsFrom(before), ::testing::Each(::testing::Eq("RD DM6")));
  // The BEL character is how the program rejects the key.
  EXPECT_THAT(terminal_->Output(), ::testing::HasSubstr("\a"));

  // Reset refused.
  terminal_->SendText("R");
  ASSERT_TRUE(terminal_->WaitForText("Please select now > Reset? [Y/N]")) << terminal_->ScreenText();
  before = simulator_->Requests().size();
  terminal_->SendText("n");
  // Passes go on after the refusal, and every request is still only a lift reading.
  ASSERT_TRUE(WaitUntil([&] { return RequestsFrom(before).size() >= 2; }));
  EXPECT_THAT(RequestsFrom(before), ::testing::Each(::testing::Eq("RD DM6")));

  // Reset confirmed: the sequence, its replies behind the question, then relay 1900.
  terminal_->SendText("r");
  ASSERT_TRUE(WaitUntil([&] { return simulator_->Requests().size() >= before + 2; }));
  before = simulator_->Requests().size();
  terminal_->SendText("y");
  ASSERT_TRUE(WaitForRequest(before, "ST 1900"));
  // Ready polls come in varying numbers, so they are removed before the sequence is compared.
  const std::vector<std::string> sent = e2e::WithoutReadyPolls(RequestsFrom(before));
  const std::vector<std::string> reset = {"RS 1603", "ST 1600", "ST 1903", "ST 1902", "WR DM123 0", "ST 1900"};
  ASSERT_GE(sent.size(), reset.size());
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(reset.size())), reset);
  // The replies are printed behind the question, and the program stays in the menu afterwards.
  EXPECT_TRUE(terminal_->WaitForText("Please select now > Reset? [Y/N] OKOKOKOKOK")) << terminal_->ScreenText();
  EXPECT_FALSE(terminal_->Exited());
}

// --- A short terminal ------------------------------------------------------------------

TEST_F(SessionTest, LiveValuesFollowTheirLinesWhenTheScreenScrolls) {
  // 24 rows is one fewer than the 25 the screen layout fills, so the output scrolls by one row.
  std::vector<std::string> options = kCarousel;
  options.insert(options.end(), {"--lift-start", "4321"});
  StartSession(options, 24);
  LogIn();
  terminal_->SendText("x");
  ASSERT_TRUE(WaitUntil([&] { return Echo() == "x"; })) << terminal_->ScreenText();
  const auto screen = terminal_->Screen();
  ASSERT_EQ(screen.size(), 24u);
  // The header's first row scrolled away.
  EXPECT_EQ(RowOf(screen, "Dorvane Instruments"), 0);
  const int lift = RowOf(screen, "Actual Lift Position");
  const int shovel = RowOf(screen, "Shovel Position");
  const int prompt = RowOf(screen, kMenuPrompt);
  ASSERT_GT(lift, 0);
  // The live rows stay together with the prompt: the program writes the values in the rows where
  // the labels now are, not at fixed rows.
  EXPECT_EQ(shovel, lift + 1);
  EXPECT_EQ(prompt, lift + 2);
  // The 4321 lift start is right-aligned in columns 30 to 34 of the moved row.
  EXPECT_EQ(Row(screen, lift).rfind("      Actual Lift Position    4321           Actual Trun Position ", 0), 0u)
      << Row(screen, lift);
  EXPECT_EQ(Row(screen, shovel), "      Shovel Position           IN");
  EXPECT_EQ(Row(screen, prompt), "      Please select now > x");
}

// --- The end ------------------------------------------------------------------------------

TEST_F(SessionTest, EscResetsSendsCQAndRestoresTheTerminal) {
  // Escape at the menu ends with status 0. Apart from ready polls, the requests after it are
  // exactly the exit steps, ending in CQ, and the terminal modes come back.
  StartSession();
  LogIn();
  const std::size_t before = simulator_->Requests().size();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  ASSERT_TRUE(simulator_->WaitForLastRequest("CQ"));
  EXPECT_EQ(e2e::WithoutReadyPolls(RequestsFrom(before)), e2e::kExitSteps);
  EXPECT_EQ(terminal_->SttyAfterExit(), SttyBefore());
  EXPECT_EQ(simulator_->Collisions(), 0);
}

// A hang-up in the middle of the turn test still runs the exit steps, so the carousel is left
// reset and the link is closed with CQ.
TEST_F(SessionTest, HangUpDuringATurnTestEndsPromptlyThroughTheExitSteps) {
  StartSession();
  LogIn();
  const std::size_t before = simulator_->Requests().size();
  terminal_->SendText("N");
  // The cycle runs: the turn went out and came back in.
  ASSERT_TRUE(WaitForRequest(before, "ST 1702"));
  ASSERT_TRUE(WaitForRequest(before, "RS 1702"));
  // The pid is needed to see the process end after the terminal is gone.
  const pid_t pid = terminal_->ProgramPid();
  ASSERT_GT(pid, 0);
  terminal_->HangUp();
  EXPECT_TRUE(WaitUntil([&] { return e2e::Gone(pid); }));
  // Waits for CQ as the last request so far, which shows the exit steps finished after the
  // hang-up.
  ASSERT_TRUE(WaitUntil([&] {
    const auto requests = simulator_->Requests();
    return !requests.empty() && requests.back() == "CQ";
  })) << ::testing::PrintToString(RequestsFrom(before));
  const auto sent = RequestsFrom(before);
  // Both requests also appear in the reset sequence, showing the hang-up took the exit path.
  EXPECT_THAT(sent, ::testing::Contains("RS 1603"));
  EXPECT_THAT(sent, ::testing::Contains("WR DM123 0"));
  EXPECT_EQ(simulator_->Collisions(), 0);
}

}  // namespace
