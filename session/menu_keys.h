// The menu's keys, each once: the key, where and how the menu screen shows
// it, what the service log calls it, and what it does. The screen draws its
// key lines from this table, the loop dispatches through it and the log
// names keys and commands from it, so adding or renaming a key is one entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "session/session_context.h"

namespace session {

/// Where a key's label stands among the menu's key lines.
struct MenuPlace {
  enum class Side : uint8_t { None, Left, Right };
  /// Key line 0 is the first line under the header.
  uint8_t line = 0;
  Side side = Side::None;
};

struct MenuKey {
  /// The key's character; 0 for a key known by its scan code alone.
  char character = 0;
  /// The key's scan code, for a key without a character (the arrows).
  uint16_t scanCode = 0;
  /// The key as the menu screen shows it ("I", "esc", an arrow's triangle).
  std::string_view shown{};
  /// Where the screen shows it; Side::None for a key the screen leaves out.
  MenuPlace place{};
  /// The key in the log where it is not its own character ("Esc", "Up").
  std::string_view logName{};
  /// The command, as the screen labels it and the log names it.
  std::string_view command{};
  /// The command's name in the log with Shift held, where it differs.
  std::string_view shiftedCommand{};
  /// What the key does. None for Esc: the loop takes it as the request to end.
  void (*run)(SessionContext&) = nullptr;
};

/// Columns of one key label: the key, a line of dots, the command.
inline constexpr std::size_t kMenuLabelWidth = 25;

/// Every menu key, in the order the screen shows them. The table stands
/// beside the commands it runs, in menu_loop.cc.
std::span<const MenuKey> MenuKeys();
/// The entry of a character key; null when the character has none.
const MenuKey* MenuKeyOfCharacter(char character);
/// The entry of a key without a character, by its scan code; null when none.
const MenuKey* MenuKeyOfScanCode(uint16_t scanCode);
/// The label as the menu screen shows it: "f .. Lower x-Fer.Position".
std::string MenuLabel(const MenuKey& key);

}  // namespace session
