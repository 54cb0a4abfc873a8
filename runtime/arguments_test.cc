/*
 * Tests ParseArguments against a fixed table of four rules: two flags with short forms, one
 * optional value and one required value. Outcome turns each parse into one line, so every case is
 * a single string compare. Options appear in order as "name" or "name=value", operands appear in
 * brackets, and a refusal appears as "refused: " followed by the error. The table-driven cases
 * cover accepted forms and refusals, and a last test covers "/?".
 */
#include "runtime/arguments.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

using Value = OptionRule::Value;

// --log's value may be left out while --trace's must be given; the expected texts appear in the
// refusals.
const std::vector<OptionRule> kRules = {
    {"--help", 'h'},
    {"--version", 'V'},
    {"--log", 0, Value::Optional, "a file"},
    {"--trace", 0, Value::Required, "a file path"},
};

// What a parse gave, as one line: the options with their values, the
// operands after "--", or the refusal.
std::string Outcome(const std::vector<std::string>& args, bool slashHelp = false) {
  const ParsedArguments parsed = ParseArguments(args, kRules, slashHelp);
  // A refused parse holds no options, so the error is checked first.
  if (!parsed.error.empty()) return "refused: " + parsed.error;
  std::string line;
  for (const GivenOption& option : parsed.options) {
    // "--log=" renders as "--log= ", which tells an empty value apart from no value, shown as a
    // bare "--log ".
    line += option.name + (option.value ? "=" + *option.value : "") + " ";
  }
  for (const std::string& operand : parsed.operands) line += "[" + operand + "] ";
  return line;
}

TEST(ArgumentsTest, SortsOptionsValuesAndOperands) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"-h"}, "--help "},
      {{"-V"}, "--version "},
      {{"--log"}, "--log "},
      {{"--log", "a.jsonl"}, "--log=a.jsonl "},
      {{"--log=a.jsonl"}, "--log=a.jsonl "},
      {{"--log="}, "--log= "},
      {{"--log", "--version"}, "--log --version "},
      {{"--log", "-"}, "--log=- "},
      {{"--trace", "t.jsonl"}, "--trace=t.jsonl "},
      {{"--trace=a=b"}, "--trace=a=b "},
      {{"--trace", "-1"}, "--trace=-1 "},
      {{"--log", "--", "-odd.jsonl"}, "--log [-odd.jsonl] "},
      {{"--", "--help"}, "[--help] "},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The joined arguments name the failing case in the failure message.
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(Outcome(c.args), c.expected) << joined;
  }
}

TEST(ArgumentsTest, RefusesWhatItDoesNotKnow) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--bogus"}, "refused: unknown option \"--bogus\" (see --help)"},
      {{"--version", "--bogus"}, "refused: unknown option \"--bogus\" (see --help)"},
      {{"COM1"}, "refused: unexpected argument \"COM1\" (see --help)"},
      {{"-"}, "refused: unexpected argument \"-\" (see --help)"},
      {{"-x"}, "refused: unknown option \"-x\" (see --help)"},
      {{"-hV"}, "refused: unknown option \"-hV\" (see --help)"},
      {{"--log", "a", "b"}, "refused: unexpected argument \"b\" (see --help)"},
      {{"--help=yes"}, "refused: --help takes no value"},
      {{"--trace"}, "refused: --trace needs a file path"},
      {{"--trace", "--help"}, "refused: --trace needs a file path, not the option \"--help\""},
      {{"--trace=--help"}, "refused: --trace needs a file path, not the option \"--help\""},
      {{"-h", "--help"}, "refused: --help is given twice"},
      {{"/?"}, "refused: unexpected argument \"/?\" (see --help)"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(Outcome(c.args), c.expected) << joined;
  }
}

TEST(ArgumentsTest, SlashQuestionMarkIsHelpWhereWindowsUsersTypeIt) {
  // With slashHelp on, "/?" is stored as --help; with it off, the other test sees it refused as an
  // unexpected argument.
  EXPECT_EQ(Outcome({"/?"}, true), "--help ");
  // After "--", "/?" is an operand even with slashHelp on.
  EXPECT_EQ(Outcome({"--", "/?"}, true), "[/?] ");
  // With slashHelp on, a leading '/' counts as option-like, so "/x" is an unknown option rather
  // than an unexpected argument.
  EXPECT_EQ(Outcome({"/x"}, true), "refused: unknown option \"/x\" (see --help)");
}

}  // namespace
}  // namespace runtime
