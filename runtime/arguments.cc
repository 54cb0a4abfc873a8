/*
 * Sorts command-line arguments against a table of OptionRules in one pass from left to right. Each
 * argument is matched as "/?" (when allowed), as a long option with an optional "=value", or as a
 * two-character short option. The rule found gives the long name the option is stored under, and
 * its Value kind decides whether the next argument is consumed. The first problem ends the parse
 * with a ParsedArguments holding only the error, so callers check error first. "--" ends option
 * parsing, and the rest become operands.
 */
#include "runtime/arguments.h"

#include <algorithm>

namespace runtime {

namespace {

const OptionRule* FindLong(const std::vector<OptionRule>& rules, std::string_view name) {
  for (const OptionRule& rule : rules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

const OptionRule* FindShort(const std::vector<OptionRule>& rules, char name) {
  for (const OptionRule& rule : rules) {
    // A shortName of 0 means none, so it never matches.
    if (rule.shortName != 0 && rule.shortName == name) return &rule;
  }
  return nullptr;
}

// A lone "-" is not option-like, so it can be an optional value ("--log -") and is otherwise
// refused as an unexpected argument.
bool LooksLikeOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

ParsedArguments Refused(std::string error) {
  ParsedArguments parsed;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

bool ParsedArguments::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const GivenOption& o) { return o.name == name; });
}

std::optional<std::string> ParsedArguments::ValueOf(std::string_view name) const {
  for (const GivenOption& option : options) {
    if (option.name == name) return option.value;
  }
  return std::nullopt;
}

ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                               bool slashHelp) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--") {
      // Everything after "--", option-like or not, is an operand, and the parse ends here.
      parsed.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    std::string name = argument;
    std::optional<std::string> value;
    const OptionRule* rule = nullptr;
    if (slashHelp && argument == "/?") {
      // If the rules have no "--help", "/?" finds nothing and is refused as an unknown option.
      rule = FindLong(rules, "--help");
    } else if (argument.rfind("--", 0) == 0) {
      // Splits at the first '=': "--trace=a=b" gives the name "--trace" and the value "a=b".
      if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
      }
      rule = FindLong(rules, name);
    } else if (argument.size() == 2 && argument[0] == '-') {
      rule = FindShort(rules, argument[1]);
    }
    if (rule == nullptr) {
      // "COM1" is no option at all: say so, rather than call it an unknown one.
      const bool optionLike = LooksLikeOption(argument) || (slashHelp && argument.size() > 1 && argument[0] == '/');
      return Refused((optionLike ? "unknown option \"" : "unexpected argument \"") + argument + "\" (see --help)");
    }
    // Storing the long name makes "-h" and "--help" the same option, so "-h --help" is refused as
    // given twice.
    name = std::string(rule->name);
    if (parsed.Has(name)) return Refused(name + " is given twice");

    switch (rule->value) {
      case OptionRule::Value::None:
        // Only an "=value" can give a value here; a following argument is never taken and is
        // parsed on its own.
        if (value) return Refused(name + " takes no value");
        break;
      case OptionRule::Value::Optional:
        // "--log a.jsonl" takes the next argument, "--log --version" leaves it, and "--log -"
        // takes "-" because a lone dash is not option-like.
        if (!value && i + 1 < args.size() && !LooksLikeOption(args[i + 1])) value = args[++i];
        break;
      case OptionRule::Value::Required:
        if (!value) {
          if (i + 1 >= args.size()) return Refused(name + " needs " + std::string(rule->expected));
          // The next argument is taken whatever it is and only then checked, so "--trace -1" is
          // accepted; only a "--" prefix is refused.
          value = args[++i];
        }
        // "--link --silent" is an option forgotten, not a value named "--silent".
        if (value->rfind("--", 0) == 0) {
          return Refused(name + " needs " + std::string(rule->expected) + ", not the option \"" + *value + "\"");
        }
        break;
    }
    // An option given without a value keeps nullopt; Has, not ValueOf, tells it apart from an
    // absent option.
    parsed.options.push_back(GivenOption{std::move(name), std::move(value)});
  }
  return parsed;
}

}  // namespace runtime
