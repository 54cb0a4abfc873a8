/*
 * Checks that ParseOptions turns argument lists into an OptionsOutcome, and that HelpText and
 * RefusalWithoutPseudoTerminal agree with it. A Run outcome carries the settings split into serve,
 * model and faults, while an Error outcome carries one line of text, and the tests compare that
 * text exactly. Parameterised suites feed one argument list per case: one suite for rejected
 * lists, and one that checks which parsed options are refused where only TCP can serve.
 */
#include "sim/options.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// With no arguments the outcome is Run, with no device, a 9600 line rate, a 3 ms scan, no silence
// and 21 levels.
TEST(Options, DefaultsServeAHealthyCarouselOnAPty) {
  const OptionsOutcome outcome = ParseOptions({});
  ASSERT_EQ(outcome.what, OptionsOutcome::What::Run);
  EXPECT_TRUE(outcome.options.devicePath.empty());
  EXPECT_EQ(outcome.options.serve.lineRate, 9600);
  EXPECT_EQ(outcome.options.serve.scanMs, 3);
  EXPECT_FALSE(outcome.options.faults.silent);
  EXPECT_EQ(outcome.options.model.levels, 21);
}

// Mixes the "--name value" and "--name=value" forms (as in --trace= and --turn-ms=) with flags
// that take no value, such as --second-phase, --no-cc, --jitter and --silent. Each must land in
// its own field; "--line-rate 0" shows that zero is inside that option's range.
TEST(Options, ValuesAndFlagsLandInTheirSettings) {
  const OptionsOutcome outcome = ParseOptions(
      {"--link", "/tmp/com1", "--trace=/tmp/t.jsonl", "--line-rate", "0", "--scan-ms", "5",
       "--delay", "80", "--lift-speed", "500", "--shovel-ms", "100", "--turn-ms=200",
       "--turn-busy-ms", "50", "--swap-ms", "60", "--busy-ms", "70", "--second-phase",
       "--levels", "12", "--carpos", "8", "--serial", "99", "--zofs", "1", "--dzplc", "2",
       "--zpth", "3", "--zxfer", "4", "--dzxfer", "5", "--silent-after", "10", "--no-cc",
       "--error-rate", "0.25", "--garble-rate", "1", "--jitter", "--seed", "42", "--silent"});
  ASSERT_EQ(outcome.what, OptionsOutcome::What::Run) << outcome.error;
  const SimOptions& o = outcome.options;
  EXPECT_EQ(o.linkPath, "/tmp/com1");
  EXPECT_EQ(o.tracePath, "/tmp/t.jsonl");
  EXPECT_EQ(o.serve.lineRate, 0);
  EXPECT_EQ(o.serve.scanMs, 5);
  EXPECT_EQ(o.serve.delayMs, 80);
  EXPECT_EQ(o.model.liftSpeed, 500);
  EXPECT_EQ(o.model.shovelMs, 100);
  EXPECT_EQ(o.model.turnMs, 200);
  EXPECT_EQ(o.model.turnBusyMs, 50);
  EXPECT_EQ(o.model.swapMs, 60);
  EXPECT_EQ(o.model.busyMs, 70);
  EXPECT_TRUE(o.model.secondPhase);
  EXPECT_EQ(o.model.levels, 12);
  EXPECT_EQ(o.model.carPos, 8);
  EXPECT_EQ(o.model.serialNumber, 99);
  EXPECT_EQ(o.model.zOfs, 1);
  EXPECT_EQ(o.model.dzPlc, 2);
  EXPECT_EQ(o.model.zPth, 3);
  EXPECT_EQ(o.model.zXfer, 4);
  EXPECT_EQ(o.model.dzXfer, 5);
  // silentAfter and seed are compared with unsigned literals, which fits their fields' unsigned
  // types.
  EXPECT_EQ(o.faults.silentAfter, 10u);
  EXPECT_TRUE(o.faults.noCommAck);
  EXPECT_DOUBLE_EQ(o.faults.errorRate, 0.25);
  EXPECT_DOUBLE_EQ(o.faults.garbleRate, 1.0);
  EXPECT_TRUE(o.faults.jitter);
  EXPECT_EQ(o.faults.seed, 42u);
  EXPECT_TRUE(o.faults.silent);
}

TEST(Options, FaultsThatComeAndGoLandInTheirSettings) {
  const OptionsOutcome outcome =
      ParseOptions({"--late-rate", "0.01", "--silence-rate=0.002", "--silence-ms", "200"});
  ASSERT_EQ(outcome.what, OptionsOutcome::What::Run) << outcome.error;
  EXPECT_DOUBLE_EQ(outcome.options.faults.lateRate, 0.01);
  EXPECT_DOUBLE_EQ(outcome.options.faults.silenceRate, 0.002);
  EXPECT_EQ(outcome.options.faults.silenceMs, 200);
  // With no arguments silenceMs defaults to 150. A probability of 2 is rejected, and --silence-ms
  // rejects 0 because its range starts at 1.
  EXPECT_EQ(ParseOptions({}).options.faults.silenceMs, 150);
  for (const char* name : {"--late-rate", "--silence-rate", "--silence-ms"}) {
    EXPECT_NE(HelpText().find(name), std::string::npos) << name;
  }
  EXPECT_EQ(ParseOptions({"--late-rate", "2"}).error, "--late-rate needs a probability from 0 to 1, not \"2\"");
  EXPECT_EQ(ParseOptions({"--silence-ms", "0"}).error, "--silence-ms needs milliseconds from 1 to 60000, not \"0\"");
}

// --help wins even after a valid option. The loop only checks that each listed name occurs
// somewhere in HelpText.
TEST(Options, HelpWinsAndNamesEveryOption) {
  EXPECT_EQ(ParseOptions({"--levels", "3", "--help"}).what, OptionsOutcome::What::Help);
  for (const char* name :
       {"--link", "--device", "--line-rate", "--scan-ms", "--trace", "--lift-speed", "--lift-start",
        "--shovel-ms", "--turn-ms", "--turn-busy-ms", "--swap-ms", "--busy-ms", "--reset-ms",
        "--second-phase", "--levels", "--carpos", "--serial", "--zofs", "--dzplc", "--zpth",
        "--zxfer", "--dzxfer", "--silent", "--silent-after", "--no-cc", "--error-rate",
        "--garble-rate", "--delay", "--jitter", "--seed", "--version"}) {
    EXPECT_NE(HelpText().find(name), std::string::npos) << name;
  }
}

// Help and Version are given only when every other argument parses: an unknown option before or
// after --version turns the outcome into Error. After "--", a later "--help" counts as a plain
// argument and is rejected as unexpected. -V and -h are the short forms.
TEST(Options, VersionAndHelpAnswerOnlyAmongValidOptions) {
  EXPECT_EQ(ParseOptions({"--seed", "3", "--version"}).what, OptionsOutcome::What::Version);
  EXPECT_EQ(ParseOptions({"-V"}).what, OptionsOutcome::What::Version);
  EXPECT_EQ(ParseOptions({"--seed=3", "-h"}).what, OptionsOutcome::What::Help);
  EXPECT_EQ(ParseOptions({"--seed", "3", "--version", "--frobnicate"}).what, OptionsOutcome::What::Error);
  EXPECT_EQ(ParseOptions({"--frobnicate", "--version"}).what, OptionsOutcome::What::Error);
  EXPECT_EQ(ParseOptions({"--", "--help"}).error, "unexpected argument \"--help\" (see --help)");
}

// One rejected argument list and the exact error line it must produce.
struct BadCase {
  std::vector<std::string> args;
  const char* message;
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

// Besides matching the text, the error must contain no line break, as OptionsOutcome::error is
// meant to be one line.
TEST_P(BadOptions, GiveOneClearLine) {
  const OptionsOutcome outcome = ParseOptions(GetParam().args);
  ASSERT_EQ(outcome.what, OptionsOutcome::What::Error);
  EXPECT_EQ(outcome.error, GetParam().message);
  EXPECT_EQ(outcome.error.find('\n'), std::string::npos);
}

// Covers an unknown option, a bare word, a missing value, numbers above 65535 or negative, a
// repeated option, junk after "=", a probability above 1 or not a number, a lift speed below 1, a
// value given to a flag, an empty path, an option name taken as a value, and --link together with
// --device.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadOptions,
    ::testing::Values(
        BadCase{{"--frobnicate"}, "unknown option \"--frobnicate\" (see --help)"},
        BadCase{{"levels"}, "unexpected argument \"levels\" (see --help)"},
        BadCase{{"--levels"}, "--levels needs a number from 0 to 65535"},
        BadCase{{"--levels", "65536"}, "--levels needs a number from 0 to 65535, not \"65536\""},
        BadCase{{"--levels", "-1"}, "--levels needs a number from 0 to 65535, not \"-1\""},
        BadCase{{"--seed", "1", "--seed", "2"}, "--seed is given twice"},
        BadCase{{"--zxfer=12x"}, "--zxfer needs a number from 0 to 65535, not \"12x\""},
        BadCase{{"--error-rate", "1.5"}, "--error-rate needs a probability from 0 to 1, not \"1.5\""},
        BadCase{{"--garble-rate", "x"}, "--garble-rate needs a probability from 0 to 1, not \"x\""},
        BadCase{{"--lift-speed", "0"},
                "--lift-speed needs units per second from 1 to 1000000, not \"0\""},
        BadCase{{"--jitter=1"}, "--jitter takes no value"},
        BadCase{{"--trace", ""}, "--trace needs a file path, not \"\""},
        BadCase{{"--link", "--silent"}, "--link needs a path, not the option \"--silent\""},
        BadCase{{"--trace=--seed"}, "--trace needs a file path, not the option \"--seed\""},
        BadCase{{"--delay", "--jitter"}, "--delay needs milliseconds from 0 to 60000, not the option \"--jitter\""},
        BadCase{{"--link", "/tmp/a", "--device", "/dev/ttyUSB1"},
                "--link applies to the pseudo-terminal only, not with --device"}));

// Where there is no pseudo-terminal (Windows), only the TCP line serves.
struct WindowsCase {
  // Becomes the instance's test name through the lambda at the end of the instantiation.
  const char* name;
  std::vector<std::string> args;
  std::string refusal;  // empty: runs
};

class WithoutPseudoTerminal : public ::testing::TestWithParam<WindowsCase> {};

// The options must first parse to Run; an absent refusal is read as "" so that cases which run
// expect the empty string.
TEST_P(WithoutPseudoTerminal, OnlyTheTcpLineRuns) {
  const OptionsOutcome outcome = ParseOptions(GetParam().args);
  ASSERT_EQ(outcome.what, OptionsOutcome::What::Run) << outcome.error;
  const std::optional<std::string> refusal = RefusalWithoutPseudoTerminal(outcome.options);
  EXPECT_EQ(refusal.value_or(""), GetParam().refusal);
}

// Any --tcp port, 0 included, runs, even with trace and faults. No arguments, or a trace alone,
// are refused. --link and --device each get their own message pointing the program at the
// CAROUSEL_COM1 tcp address.
INSTANTIATE_TEST_SUITE_P(
    Windows, WithoutPseudoTerminal,
    ::testing::Values(
        WindowsCase{"Tcp", {"--tcp", "7000"}, ""},
        WindowsCase{"TcpWithTraceAndFaults", {"--tcp", "0", "--trace", "t.jsonl", "--garble-rate", "0.1"}, ""},
        WindowsCase{"Nothing", {}, "on Windows the simulator serves over TCP only: give --tcp PORT (e.g. --tcp 7000)"},
        WindowsCase{"TraceAlone", {"--trace", "t.jsonl"},
                    "on Windows the simulator serves over TCP only: give --tcp PORT (e.g. --tcp 7000)"},
        WindowsCase{"Link", {"--link", "com1", "--tcp", "7000"},
                    "--link needs a pseudo-terminal, which Windows does not have; serve over TCP with --tcp PORT "
                    "and give the program CAROUSEL_COM1=tcp://127.0.0.1:PORT"},
        WindowsCase{"Device", {"--device", "COM3"},
                    "--device serves a serial port on Linux only; serve over TCP with --tcp PORT and give the "
                    "program CAROUSEL_COM1=tcp://127.0.0.1:PORT"}),
    [](const ::testing::TestParamInfo<WindowsCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace sim
