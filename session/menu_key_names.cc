#include "session/menu_key_names.h"

namespace session {

namespace {

constexpr char kEsc = 27;

struct Named {
  char key;
  std::string_view command;
};

constexpr Named kCharacterNames[] = {
    {'I', "Initialize"},          {'i', "Initialize"},           {'R', "Reset"},
    {'r', "Reset"},               {'f', "Lower x-Fer.Position"}, {'F', "Higher x-Fer.Position"},
    {'b', "Lower Cassette Bottom"}, {'B', "Upper Cassette Bottom"}, {'t', "Lower Cassette Top"},
    {'T', "Upper Cassette Top"},  {'s', "Shovel In/Out"},        {'S', "Shovel Test"},
    {'n', "Turn In/Out"},         {'N', "Turn Test"},            {'w', "Swap In"},
    {'W', "Swap Test"},           {'1', "Cassette Slot 1"},      {'2', "Cassette Slot 2"},
    {kEsc, "Quit"},
};

struct ArrowName {
  uint16_t scanCode;
  std::string_view key, command, shiftedCommand;
};

constexpr ArrowName kArrowNames[] = {
    {console::scan::kUp, "Up", "Lift Up", "Lift Up 200"},
    {console::scan::kDown, "Down", "Lift Down", "Lift Down 200"},
    {console::scan::kLeft, "Left", "Turn 1 Step In", "Turn 1 Step In"},
    {console::scan::kRight, "Right", "Turn 1 Step Out", "Turn 1 Step Out"},
};

const ArrowName* Arrow(const console::KeyEvent& key) {
  if (key.character != 0 && key.character != kEsc) return nullptr;
  for (const ArrowName& a : kArrowNames) {
    if (a.scanCode == key.scanCode) return &a;
  }
  return nullptr;
}

}  // namespace

std::string MenuKeyText(const console::KeyEvent& key, bool shift) {
  if (key.character == kEsc) return "Esc";
  if (const ArrowName* a = Arrow(key)) return (shift ? "Shift+" : "") + std::string(a->key);
  const auto c = static_cast<unsigned char>(key.character);
  if (c > 0x20 && c < 0x7F) return std::string(1, key.character);
  if (c != 0) return "#" + std::to_string(c);
  return "scan " + std::to_string(key.scanCode);
}

std::string_view MenuCommandText(const console::KeyEvent& key, bool shift) {
  if (const ArrowName* a = Arrow(key)) return shift ? a->shiftedCommand : a->command;
  for (const Named& n : kCharacterNames) {
    if (n.key == key.character) return n.command;
  }
  return {};
}

}  // namespace session
