/*
 * Runs one parameterised case per key through MenuKeyText and MenuCommandText, checking the texts
 * the log shows. Cases cover letters with and without Shift, Esc, and the arrows with their
 * shifted commands. They also cover keys absent from the menu table, and keys without a character,
 * which are named only by scan code.
 */
#include "session/menu_key_names.h"

#include <gtest/gtest.h>

namespace session {
namespace {

// The name becomes the instantiated test's suffix.
struct KeyNameCase {
  const char* name;
  console::KeyEvent key;
  bool shift;
  const char* keyText;
  const char* commandText;
};

class MenuKeyNames : public ::testing::TestWithParam<KeyNameCase> {};

TEST_P(MenuKeyNames, NameTheKeyAndItsCommandAsTheLogShowsThem) {
  const KeyNameCase& c = GetParam();
  EXPECT_EQ(MenuKeyText(c.key, c.shift), c.keyText);
  EXPECT_EQ(MenuCommandText(c.key, c.shift), c.commandText);
}

// These codes only fill the events: a key with a character is looked up by its character, so its
// scan code never decides the entry.
constexpr uint16_t kScanF = 33, kScanI = 23, kScanX = 45, kScanTab = 15, kScanSpace = 57, kScanEsc = 1;

// ShiftF shows that Shift adds nothing to a character key. Tab and Space fall outside 0x21–0x7E
// and print as #9 and #32, 0xE9 prints as #233, and F1, having no entry and no character, prints
// its scan code.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyNames,
    ::testing::Values(KeyNameCase{"F", {kScanF, 'F', 0}, false, "F", "Higher x-Fer.Position"},
                      KeyNameCase{"ShiftF", {kScanF, 'F', console::kShiftPressed}, true, "F", "Higher x-Fer.Position"},
                      KeyNameCase{"LowerI", {kScanI, 'i', 0}, false, "i", "Initialize"},
                      KeyNameCase{"Esc", {kScanEsc, 27, 0}, false, "Esc", "Quit"},
                      KeyNameCase{"ShiftEsc", {kScanEsc, 27, console::kShiftPressed}, true, "Esc", "Quit"},
                      KeyNameCase{"Up", {console::scan::kUp, 0, 0}, false, "Up", "Lift Up"},
                      KeyNameCase{"ShiftUp", {console::scan::kUp, 0, console::kShiftPressed}, true, "Shift+Up",
                                  "Lift Up 200"},
                      KeyNameCase{"ShiftDown", {console::scan::kDown, 0, console::kShiftPressed}, true,
                                  "Shift+Down", "Lift Down 200"},
                      KeyNameCase{"Right", {console::scan::kRight, 0, 0}, false, "Right", "Turn 1 Step Out"},
                      KeyNameCase{"ShiftLeft", {console::scan::kLeft, 0, console::kShiftPressed}, true,
                                  "Shift+Left", "Turn 1 Step In"},
                      KeyNameCase{"WithoutCommand", {kScanX, 'x', 0}, false, "x", ""},
                      KeyNameCase{"Tab", {kScanTab, 9, 0}, false, "#9", ""},
                      KeyNameCase{"Space", {kScanSpace, ' ', 0}, false, "#32", ""},
                      KeyNameCase{"HighByte", {0, static_cast<char>(0xE9), 0}, false, "#233", ""},
                      KeyNameCase{"F1", {console::scan::kF1, 0, 0}, false, "scan 59", ""},
                      // A character key's scan code never makes it an arrow.
                      KeyNameCase{"KeypadEight", {console::scan::kUp, '8', 0}, false, "8", ""}),
    [](const ::testing::TestParamInfo<KeyNameCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace session
