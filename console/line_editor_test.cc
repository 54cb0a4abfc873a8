#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "console/fake_console.h"
#include "runtime/short_text.h"

namespace console {
namespace {

/// Keys from a script, echoed on a fake screen as a console draws them.
class LineEditorTest : public ::testing::Test {
 protected:
  TypedLine Type(std::string keys, std::string_view endKeys = "\x03\x04", bool ended = false) {
    keys_.assign(keys.begin(), keys.end());
    return EditLine(screen_, {[this] {
                                KeyEvent key;
                                key.character = keys_.front();
                                keys_.pop_front();
                                return key;
                              },
                              [ended] { return ended; }, endKeys,
                              [this](char c) {
                                const EchoPlace place{screen_.WhereX(), screen_.WhereY() + screen_.ScrolledLines()};
                                screen_.Write(std::string_view(&c, 1));
                                return place;
                              }});
  }

  ManualClock clock_{0};
  FakeConsole screen_{clock_, 10, 5};
  std::deque<char> keys_;
};

TEST_F(LineEditorTest, EnterEndsTheLineAndBackspaceTakesBackCharacterAndEcho) {
  const TypedLine line = Type("Anx\b\bd\bn\r");
  EXPECT_EQ(line.text, "An");
  EXPECT_FALSE(line.endsInput);
  EXPECT_EQ(screen_.Row(1), "An");
  EXPECT_EQ(screen_.WhereX(), 3);
}

TEST_F(LineEditorTest, BackspaceErasesAcrossAWrappedLineEnd) {
  const TypedLine line = Type("0123456789ab\b\b\b\r");  // ten columns: "ab" wrapped to row 2
  EXPECT_EQ(line.text, "012345678");
  EXPECT_EQ(screen_.Row(1), "012345678");
  EXPECT_EQ(screen_.Row(2), "");
}

TEST_F(LineEditorTest, ControlBytesAndDeleteAreIgnoredAndTheLineIsShortText) {
  EXPECT_EQ(Type(std::string("a\x01\x7f\tb\r")).text, "ab");
  const TypedLine longest = Type(std::string(runtime::kShortTextMax + 5, 'x') + "\r");
  EXPECT_EQ(longest.text.size(), runtime::kShortTextMax);
}

TEST_F(LineEditorTest, AnEndKeyEndsTheInputOnAnEmptyLineOnly) {
  const struct {
    const char* keys;
    std::string_view endKeys;
    std::string text;
    bool endsInput;
  } cases[] = {
      {"\x03", "\x03\x04", "", true},          {"\x04", "\x03\x04", "", true},
      {"a\x03\x04\r", "\x03\x04", "a", false}, {"\x1a\r", "\x03\x04", "", false},  // Ctrl+Z: only where it is an end key
      {"\x1a", "\x03\x04\x1a", "", true},
  };
  for (const auto& c : cases) {
    const TypedLine line = Type(c.keys, c.endKeys);
    EXPECT_EQ(line.text, c.text) << testing::PrintToString(c.keys);
    EXPECT_EQ(line.endsInput, c.endsInput) << testing::PrintToString(c.keys);
  }
}

TEST_F(LineEditorTest, EscEndsTheInputWhateverWasTyped) {
  for (const char* keys : {"\x1b", "ab\x1b", "12\x1b" "3\r"}) {
    const TypedLine line = Type(keys);
    EXPECT_EQ(line.text, "") << testing::PrintToString(keys);
    EXPECT_TRUE(line.endsInput) << testing::PrintToString(keys);
  }
}

TEST_F(LineEditorTest, TheEscOfAnEndedInputEndsTheLineWithWhatWasTyped) {
  const TypedLine line = Type("ab\x1b", "\x03\x04", true);
  EXPECT_EQ(line.text, "ab");
  EXPECT_FALSE(line.endsInput);  // the input had already ended
}

}  // namespace
}  // namespace console
