#include "runtime/arguments.h"

#include <algorithm>

namespace runtime {

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, std::string_view name) {
  for (const OptionSpec& spec : specs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
  for (const OptionSpec& spec : specs) {
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  }
  return nullptr;
}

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

ParsedArguments ParseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                               bool slashHelp) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument == "--") {
      parsed.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    std::string name = argument;
    std::optional<std::string> value;
    const OptionSpec* spec = nullptr;
    if (slashHelp && argument == "/?") {
      spec = FindLong(specs, "--help");
    } else if (argument.rfind("--", 0) == 0) {
      if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
      }
      spec = FindLong(specs, name);
    } else if (argument.size() == 2 && argument[0] == '-') {
      spec = FindShort(specs, argument[1]);
    }
    if (spec == nullptr) return Refused("unknown option \"" + argument + "\" (see --help)");
    name = std::string(spec->name);
    if (parsed.Has(name)) return Refused(name + " is given twice");

    switch (spec->value) {
      case OptionSpec::Value::None:
        if (value) return Refused(name + " takes no value");
        break;
      case OptionSpec::Value::Optional:
        if (!value && i + 1 < args.size() && !LooksLikeOption(args[i + 1])) value = args[++i];
        break;
      case OptionSpec::Value::Required:
        if (!value) {
          if (i + 1 >= args.size()) return Refused(name + " needs " + std::string(spec->expected));
          value = args[++i];
        }
        // "--link --silent" is an option forgotten, not a value named "--silent".
        if (value->rfind("--", 0) == 0) {
          return Refused(name + " needs " + std::string(spec->expected) + ", not the option \"" + *value + "\"");
        }
        break;
    }
    parsed.options.push_back(GivenOption{std::move(name), std::move(value)});
  }
  return parsed;
}

}  // namespace runtime
