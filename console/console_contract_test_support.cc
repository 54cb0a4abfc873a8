#include "console/console_contract_test_support.h"

#include "console/keyboard.h"
#include "console/scan_codes.h"

namespace console::contract {

namespace {

TypedKey Char(char c) {
  KeyEvent event = KeyOfByte(c);
  return TypedKey{std::string(1, c), std::string(1, c), event};
}

const TypedKey kEsc{"\x1b", "Escape", KeyEvent{scan::kEsc, 27, 0}};
const TypedKey kUp{"\x1b[A", "Up", KeyEvent{scan::kUp, 0, 0}};
const TypedKey kDown{"\x1b[B", "Down", KeyEvent{scan::kDown, 0, 0}};

Step Type(std::vector<TypedKey> keys) { return Step{Act::Type, std::move(keys), ""}; }
Step Look(std::string looks) { return Step{Act::Look, {}, std::move(looks)}; }
Step EndInput() { return Step{Act::EndInput, {}, ""}; }
Step EndSignal() { return Step{Act::EndSignal, {}, ""}; }

}  // namespace

const std::vector<Behaviour>& Behaviours() {
  static const std::vector<Behaviour> table = {
      // Asked whether a key waits, the console takes in what was typed.
      {"AKeyTypedBeforeKeyPressed", {Type({Char('a')}), Look("PPRP")}, "P1 P1 R97 P0"},
      // A command that does not wait, then its flush: every key typed meanwhile goes.
      {"KeysTypedDuringACommandThenAFlush",
       {Type({Char('s'), kUp, Char('w')}), Look("FP"), Type({Char('x')}), Look("R")},
       "F P0 R120"},
      // Looking for the stop takes the Esc alone; the keys before and after it stay, in order.
      // (The key after the Esc is typed apart: a terminal would send Esc and a
      // letter typed together as one Alt key.)
      {"EscBehindOtherKeys",
       {Type({Char('a'), kUp, kEsc}), Look("SS"), Type({Char('b')}), Look("RRRRP")},
       "S1 S1 R97 R0 R72 R98 P0"},
      {"ALoneEscIsTheStopAtOnce", {Type({kEsc}), Look("SP")}, "S1 P0"},
      {"NoEscNoStop", {Type({Char('a')}), Look("SPR")}, "S0 P1 R97"},
      // A key without character reads as 0, then its code; the stop looked
      // for in between leaves the code where it is.
      {"AnExtendedKeyAndItsSecondCode",
       {Type({kDown}), Look("PRP"), Type({kEsc}), Look("SPRP")},
       "P1 R0 P1 S1 P1 R80 P0"},
      // The end: one Esc, taken as the stop; then reads give Esc at once.
      {"EndOfInput", {EndInput(), Look("DSRRP")}, "D1 S1 R27 R27 P0"},
      // An end signal: one Esc behind the keys typed before it.
      {"AnEndSignal", {Type({Char('a')}), EndSignal(), Look("DSRRP")}, "D1 S1 R97 R27 P0"},
  };
  return table;
}

const Behaviour* Find(const std::string& name) {
  for (const Behaviour& behaviour : Behaviours()) {
    if (name == behaviour.name) return &behaviour;
  }
  return nullptr;
}

std::string Run(const Behaviour& behaviour, Console& console, Clock& clock, Typist& typist) {
  Keyboard keyboard(console, clock);
  std::string seen;
  auto note = [&seen](const std::string& text) { seen += (seen.empty() ? "" : " ") + text; };
  for (const Step& step : behaviour.steps) {
    switch (step.act) {
      case Act::Type:
        typist.Type(step.keys);
        break;
      case Act::EndInput:
        typist.EndInput();
        break;
      case Act::EndSignal:
        typist.EndSignal();
        break;
      case Act::Look:
        for (const char look : step.looks) {
          switch (look) {
            case 'P': note(console.KeyPressed() ? "P1" : "P0"); break;
            case 'R': note("R" + std::to_string(static_cast<unsigned char>(console.ReadKey()))); break;
            case 'F': keyboard.FlushKeyboard(); note("F"); break;
            case 'S': note(keyboard.LookForStop() ? "S1" : "S0"); break;
            case 'D': note(console.EndRequested() ? "D1" : "D0"); break;
            default: note("?"); break;
          }
        }
        break;
    }
  }
  return seen;
}

}  // namespace console::contract
