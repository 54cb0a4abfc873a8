// The command-line conventions both programs follow, in one place.
//
// Long options with their value after a blank or an equals sign
// (`--log FILE`, `--log=FILE`), short forms (`-h`, `-V`), `--` to end the
// options, and a refusal of anything unknown. An optional value is taken from
// the next argument only when that does not look like an option, so
// `--log --version` is two options, not a file named "--version"; a required
// value never begins with "--", which is an option forgotten.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

/// One option a program takes.
struct OptionRule {
  enum class Value { None, Optional, Required };
  std::string_view name;     // "--log"
  char shortName = 0;        // 'h' for -h; 0 for none
  Value value = Value::None;
  std::string_view expected = {};  // what the value must be, for the refusal ("a file path")
};

/// An option as given, under its long name.
struct GivenOption {
  std::string name;
  std::optional<std::string> value;
};

/// The arguments sorted out; `error` is one line when they were refused.
struct ParsedArguments {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;  // the arguments after "--"
  std::string error;

  bool Has(std::string_view name) const;
  /// The value of the option, when it was given with one.
  std::optional<std::string> ValueOf(std::string_view name) const;
};

/// Sorts `args` (without the program's name) by `rules`. An argument that is
/// neither a known option nor behind "--" is refused, as is an option given
/// twice, a value given to an option without one, and a missing required
/// value. `slashHelp`: "/?" is also --help, as Windows users type it.
ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                               bool slashHelp = false);

}  // namespace runtime
