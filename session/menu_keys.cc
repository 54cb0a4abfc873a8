/*
 * Looks up menu table entries by character or by scan code, and builds the dotted label the menu
 * screen shows.
 */
#include "session/menu_keys.h"

namespace session {

const MenuKey* MenuKeyOfCharacter(char character) {
  if (character == 0) return nullptr;
  for (const MenuKey& key : MenuKeys()) {
    if (key.character == character) return &key;
  }
  return nullptr;
}

const MenuKey* MenuKeyOfScanCode(uint16_t scanCode) {
  for (const MenuKey& key : MenuKeys()) {
    // Only entries without a character match here, so a character key is never found by its scan
    // code.
    if (key.character == 0 && key.scanCode == scanCode) return &key;
  }
  return nullptr;
}

std::string MenuLabel(const MenuKey& key) {
  const std::size_t used = key.shown.size() + key.command.size() + 2;
  // Example: "f" with "Lower x-Fer.Position" (20 characters) uses 23, leaving 2 dots for a width
  // of 25.
  const std::size_t dots = used < kMenuLabelWidth ? kMenuLabelWidth - used : 0;
  return std::string(key.shown) + " " + std::string(dots, '.') + " " + std::string(key.command);
}

}  // namespace session
