/*
 * Checks the rules every entry of the menu key table must keep. Each character or scan code
 * belongs to one entry and looks up to it, and each shown place holds one key. Shown labels fill
 * the label width with at least one dot, and only Esc runs no command.
 */
#include "session/menu_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace session {
namespace {

// The table is the menu's one description: these are the rules an entry
// added later must keep.

TEST(MenuKeys, EachKeyHasOneEntryAndEachShownPlaceOneKey) {
  std::set<char> characters;
  std::set<uint16_t> scanCodes;
  std::set<std::pair<int, int>> places;
  for (const MenuKey& key : MenuKeys()) {
    SCOPED_TRACE(key.command);
    if (key.character != 0) {
      EXPECT_TRUE(characters.insert(key.character).second);
      EXPECT_EQ(MenuKeyOfCharacter(key.character), &key);
    } else {
      EXPECT_TRUE(scanCodes.insert(key.scanCode).second);
      EXPECT_EQ(MenuKeyOfScanCode(key.scanCode), &key);
      EXPECT_FALSE(key.logName.empty());  // a key without a character needs a name in the log
    }
    if (key.place.side != MenuPlace::Side::None) {
      // A place is its key line and side, so two keys on the same line must sit on different
      // sides.
      EXPECT_TRUE(places.insert({key.place.line, static_cast<int>(key.place.side)}).second);
    }
  }
  EXPECT_EQ(MenuKeyOfCharacter(0), nullptr);
  EXPECT_EQ(MenuKeyOfCharacter('x'), nullptr);
  EXPECT_EQ(MenuKeyOfScanCode(console::scan::kF1), nullptr);
}

TEST(MenuKeys, EveryShownLabelFillsItsColumnWithAtLeastOneDot) {
  for (const MenuKey& key : MenuKeys()) {
    if (key.place.side == MenuPlace::Side::None) continue;
    const std::string label = MenuLabel(key);
    EXPECT_EQ(label.size(), kMenuLabelWidth) << label;
    // Requiring "key ." at the start proves at least one dot, so a label never reaches 25
    // characters by dropping them.
    EXPECT_EQ(label.substr(0, key.shown.size() + 2), std::string(key.shown) + " .") << label;
    EXPECT_EQ(label.substr(label.size() - key.command.size() - 2), ". " + std::string(key.command)) << label;
  }
}

TEST(MenuKeys, EveryKeyButEscRunsACommand) {
  for (const MenuKey& key : MenuKeys()) {
    // Character 27 is Esc, which the loop takes as the request to end rather than as a command.
    EXPECT_EQ(key.run == nullptr, key.character == 27) << key.command;
  }
}

}  // namespace
}  // namespace session
