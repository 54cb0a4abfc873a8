// One table of keyboard behaviours that every console must show alike: the
// fake console of the unit tests, the terminal console on a pseudo-terminal
// and the Windows console under wine. A fake that behaves otherwise than the
// real console fails here, not in a session where it hides a fault.
//
// A behaviour is a list of steps: keys typed, the input ended, an end signal,
// and looks at the console and the keyboard state, each noted as a short
// text. The console runs in a process of its own where it is real; a Typist
// plays the operator and returns only once the console could see what it
// typed (the keys wait in the terminal's or the console's own input queue).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/console.h"

namespace console::contract {

/// A key as each console is given it.
struct TypedKey {
  std::string bytes;  // what a terminal sends
  std::string name;   // how tmux names it (send-keys)
  KeyEvent event;     // what the fake console is given
};

enum class Act { Type, EndInput, EndSignal, Look };

struct Step {
  Act act;
  std::vector<TypedKey> keys;  // Type
  /// Look, one letter a look: P KeyPressed, R ReadKey, F FlushKeyboard,
  /// S LookForStop, D EndRequested.
  std::string looks;
};

struct Behaviour {
  const char* name;
  std::vector<Step> steps;
  /// What the looks give, blank-separated: P1/P0, R<code>, F, S1/S0, D1/D0.
  std::string expected;
};

inline void PrintTo(const Behaviour& behaviour, std::ostream* out) { *out << behaviour.name; }

/// The table.
const std::vector<Behaviour>& Behaviours();
/// The behaviour called `name`; null when there is none.
const Behaviour* Find(const std::string& name);

/// How the operator reaches the console under test.
class Typist {
 public:
  virtual ~Typist() = default;
  /// Types the keys; returns once they wait in the console's input.
  virtual void Type(const std::vector<TypedKey>& keys) = 0;
  /// The input ends (the terminal hangs up, the console cannot be read).
  virtual void EndInput() = 0;
  /// An end signal comes (SIGTERM; Ctrl+Break on Windows).
  virtual void EndSignal() = 0;
};

/// Runs the behaviour on `console` and a keyboard state over it; what the looks gave.
std::string Run(const Behaviour& behaviour, Console& console, Clock& clock, Typist& typist);

}  // namespace console::contract
