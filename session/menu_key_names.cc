#include "session/menu_key_names.h"

#include "session/menu_keys.h"

namespace session {

namespace {

/// The menu's entry for the key: by its character, else by its scan code.
const MenuKey* EntryOf(const console::KeyEvent& key) {
  if (key.character != 0) return MenuKeyOfCharacter(key.character);
  return MenuKeyOfScanCode(key.scanCode);
}

}  // namespace

std::string MenuKeyText(const console::KeyEvent& key, bool shift) {
  if (const MenuKey* entry = EntryOf(key); entry != nullptr && !entry->logName.empty()) {
    // Shift matters only to the keys without a character (Shift+Up).
    const bool shifted = shift && entry->character == 0;
    return (shifted ? "Shift+" : "") + std::string(entry->logName);
  }
  const auto c = static_cast<unsigned char>(key.character);
  if (c > 0x20 && c < 0x7F) return std::string(1, key.character);
  if (c != 0) return "#" + std::to_string(c);
  return "scan " + std::to_string(key.scanCode);
}

std::string_view MenuCommandText(const console::KeyEvent& key, bool shift) {
  const MenuKey* entry = EntryOf(key);
  if (entry == nullptr) return {};
  if (shift && !entry->shiftedCommand.empty()) return entry->shiftedCommand;
  return entry->command;
}

}  // namespace session
