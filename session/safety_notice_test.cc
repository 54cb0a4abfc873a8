/*
 * Checks the notice on a fake console: its 21 rows, the prompt on row 22 and the cursor behind it.
 * The parameterised test then runs whole sessions on fake devices with one answer key each. Only Y
 * or y goes on to open a port and send frames. Every other key shows the contact text after the
 * prompt and waits for exactly one key.
 */
#include "session/safety_notice.h"

#include <gtest/gtest.h>

#include "serial/mapping/port_mapping.h"
#include "session/session.h"
#include "session/session_test_support.h"

namespace session {
namespace {

using testing::CharKey;
using testing::kStartMs;
using testing::ScanKey;

// Row(22) comes back without this trailing blank, so the test appends one before it compares.
const char* const kPrompt = "  [Y]es, I am entitled to use this program and fully understood above lines ";

TEST(SafetyNotice, TwentyOneRowsThenThePromptOnRow22) {
  console::ManualClock clock;
  console::FakeConsole screen{clock};
  screen.TypeChar('y');
  ASSERT_TRUE(ShowSafetyNotice(screen));

  const std::string rows[] = {
      "  Warning",
      "",
      "  This diagnostic program operates in conjunction with Vezire HandlerCarrousel",
      "  only.  This program may only be used by trained operators.  For training in-",
      "  formation contact",
      "",
      "  " + std::string(30, ' ') + "Dorvane AG",
      "  " + std::string(28, ' ') + "CH-6340 Baar",
      "  " + std::string(26, ' ') + "Tel. +41 41 555 27 00",
      "  " + std::string(25, ' ') + "E-Mail service@dorvane.example",
      "",
      "  Note that improper use  of  this program  may damage your equipment and will",
      "  void warranty.",
      "",
      "",
      "  Instruction",
      "",
      "  Fill cassettes randomly to 50..80% with plates. Make sure that the lower two",
      "  levels and the  upper two levels  have  plates loaded.  Mix  barcode labeled",
      "  plates and non-barcode labeled plates.",
      "",
  };
  // Rows are counted from 1, so row r is compared with rows[r - 1], indent included.
  for (int r = 1; r <= 21; ++r) EXPECT_EQ(screen.Row(r), rows[r - 1]) << "row " << r;
  EXPECT_EQ(screen.Row(22) + " ", kPrompt);
  EXPECT_EQ(screen.WhereY(), 22);
  // The prompt is 76 characters long, so the cursor stands at column 77.
  EXPECT_EQ(screen.WhereX(), 77);  // directly behind the prompt's closing blank
  // Every empty row is still two blanks written.
  EXPECT_NE(screen.Transcript().find("Warning\r\r\n  \r\r\n  This"), std::string::npos);
}

// One answer key, its name for the test's title, and whether the session should get past the
// notice.
struct AnswerCase {
  const char* name;
  console::KeyEvent key;
  bool accepted;
};
// Makes gtest print a case by its name and not by its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SafetyNoticeAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SafetyNoticeAnswer, OnlyYAcknowledgesAndARefusalSendsNothing) {
  const AnswerCase& c = GetParam();
  console::ManualClock clock{kStartMs};
  console::FakeConsole screen{clock};
  serial::FakeDevice device;
  serial::FakePort& port = device.Add(serial::DevicePathFor(1));
  // The key is typed one millisecond after the start, because keys typed before the start do not
  // answer the notice.
  screen.TypeKey(c.key, kStartMs + 1);
  // On a refusal this is the single key that ShowRefusal waits for; the two lines after it answer
  // the port and name prompts after an acceptance.
  screen.TypeChar('q', kStartMs + 2);  // the key that ends a refusal
  screen.TypeLine("1");
  screen.TypeLine("Ann");

  const int status = RunSession(screen, clock, device);

  // Acknowledged, the session goes on to a port where no controller answers.
  EXPECT_EQ(status, c.accepted ? kNoLink : 0);
  // The contact text follows the prompt directly, with no line break, because ShowRefusal writes
  // no line end first.
  const std::string contact = std::string(kPrompt) + "Please contact applications at Dorvane AG, +41 41 555 27 00 ";
  const bool refused = screen.Transcript().find(contact) != std::string::npos;
  EXPECT_EQ(refused, !c.accepted);
  // A refusal ends the session before any device is opened or any frame is sent.
  EXPECT_EQ(device.Opened().empty(), !c.accepted);
  EXPECT_EQ(port.Frames().empty(), !c.accepted);
  if (!c.accepted) {
    EXPECT_EQ(screen.PendingKeys(), 0);  // exactly one key awaited after the text
    // The contact text is the last output, so nothing is written after the refusal's key.
    EXPECT_EQ(screen.Transcript().substr(screen.Transcript().size() - contact.size()), contact);
  }
}

// Up and F1 have no character. ReadOneKey reads their 0 and then their code, so 'q' is still left
// for the refusal to read.
INSTANTIATE_TEST_SUITE_P(Keys, SafetyNoticeAnswer,
                         ::testing::Values(AnswerCase{"y", CharKey('y'), true}, AnswerCase{"Y", CharKey('Y'), true},
                                           AnswerCase{"n", CharKey('n'), false}, AnswerCase{"N", CharKey('N'), false},
                                           AnswerCase{"Enter", CharKey('\r'), false},
                                           AnswerCase{"Esc", CharKey(27), false},
                                           AnswerCase{"Space", CharKey(' '), false},
                                           AnswerCase{"Up", ScanKey(console::scan::kUp), false},
                                           AnswerCase{"F1", ScanKey(console::scan::kF1), false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace session
