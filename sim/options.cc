/*
 * Turns the simulator's command line into a SimOptions. A table of flags and a table of options
 * that take a value both feed the rules given to runtime::ParseArguments; then, for each option it
 * returns, in order, the matching entry applies it to the right field. Each value option's apply
 * function checks the text and stores it, returning false to fail parsing with a message built
 * from the option's expected text. Help and version override everything else, and --link or --tcp
 * together with --device are refused.
 */
#include "sim/options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>

#include "carousel_version.h"
#include "runtime/arguments.h"

namespace sim {
namespace {

// Returns nothing for empty text, trailing characters ("12x"), a value strtoll cannot represent,
// or one outside lowest..highest. strtoll skips leading whitespace and takes a sign, so " 42"
// gives 42, and "-1" is rejected only by the range.
std::optional<int64_t> WholeNumber(const std::string& text, int64_t lowest, int64_t highest) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // Cleared first because strtoll sets errno only on failure; a stale value left by an earlier
  // call would reject a good number.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < lowest || value > highest) return std::nullopt;
  return value;
}

std::optional<double> Probability(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The negated test also rejects NaN, which fails every comparison; any other strtod form in
  // 0..1, such as "0.25" or "1e-1", is accepted.
  if (*end != '\0' || !(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

// One option that takes a value: its name, what the value must be, and where it goes.
struct ValueOption {
  const char* name;
  const char* expected;
  // Checks the text and, when it is valid, writes it into the options; the return value says
  // whether it was valid.
  std::function<bool(SimOptions&, const std::string&)> apply;
};

// Wraps a range-checked integer parse around a store function, so each table entry only says where
// a number goes; store runs only when the value is in range.
auto Number(int64_t lowest, int64_t highest, std::function<void(SimOptions&, int64_t)> store) {
  return [=](SimOptions& options, const std::string& text) {
    std::optional<int64_t> value = WholeNumber(text, lowest, highest);
    if (value) store(options, *value);
    return value.has_value();
  };
}

// For 16-bit model fields: the range 0..65535 means the cast to uint16_t never wraps.
auto Word(uint16_t ModelSettings::*field) {
  return Number(0, 65535, [field](SimOptions& o, int64_t v) {
    o.model.*field = static_cast<uint16_t>(v);
  });
}

// Durations are capped at 600000 ms, ten minutes.
auto Duration(Millis ModelSettings::*field) {
  return Number(0, 600000, [field](SimOptions& o, int64_t v) { o.model.*field = v; });
}

// The text is stored before the check, but an empty value fails parsing anyway, so what was stored
// is never used.
auto Path(std::string SimOptions::*field) {
  return [field](SimOptions& options, const std::string& text) {
    options.*field = text;
    return !text.empty();
  };
}

// The field is left untouched when the text is not a probability.
auto Rate(double FaultSettings::*field) {
  return [field](SimOptions& options, const std::string& text) {
    std::optional<double> value = Probability(text);
    if (value) options.faults.*field = *value;
    return value.has_value();
  };
}

// Built once on first use and shared by both passes of ParseOptions; the expected text goes to the
// argument parser and into error messages. --silent-after and --seed go through the signed parse,
// so their upper bound is INT64_MAX although they are stored as uint64_t.
const std::vector<ValueOption>& ValueOptions() {
  static const std::vector<ValueOption> options = {
      {"--link", "a path", Path(&SimOptions::linkPath)},
      {"--device", "a device path", Path(&SimOptions::devicePath)},
      {"--trace", "a file path", Path(&SimOptions::tracePath)},
      {"--tcp", "a TCP port from 0 to 65535",
       Number(0, 65535, [](SimOptions& o, int64_t v) { o.tcpPort = static_cast<int>(v); })},
      {"--line-rate", "a baud rate from 0 to 1000000",
       Number(0, 1000000, [](SimOptions& o, int64_t v) { o.serve.lineRate = static_cast<int32_t>(v); })},
      {"--scan-ms", "milliseconds from 0 to 10000",
       Number(0, 10000, [](SimOptions& o, int64_t v) { o.serve.scanMs = v; })},
      {"--delay", "milliseconds from 0 to 60000",
       Number(0, 60000, [](SimOptions& o, int64_t v) { o.serve.delayMs = v; })},
      {"--lift-speed", "units per second from 1 to 1000000",
       Number(1, 1000000, [](SimOptions& o, int64_t v) { o.model.liftSpeed = static_cast<int32_t>(v); })},
      {"--lift-start", "a position from 0 to 65535", Word(&ModelSettings::liftStart)},
      {"--shovel-ms", "milliseconds from 0 to 600000", Duration(&ModelSettings::shovelMs)},
      {"--turn-ms", "milliseconds from 0 to 600000", Duration(&ModelSettings::turnMs)},
      {"--turn-busy-ms", "milliseconds from 0 to 600000", Duration(&ModelSettings::turnBusyMs)},
      {"--swap-ms", "milliseconds from 0 to 600000", Duration(&ModelSettings::swapMs)},
      {"--busy-ms", "milliseconds from 0 to 600000", Duration(&ModelSettings::busyMs)},
      {"--reset-ms", "milliseconds from 0 to 600000", Duration(&ModelSettings::resetMs)},
      {"--levels", "a number from 0 to 65535", Word(&ModelSettings::levels)},
      {"--carpos", "a number from 0 to 65535", Word(&ModelSettings::carPos)},
      {"--serial", "a number from 0 to 65535", Word(&ModelSettings::serialNumber)},
      {"--zofs", "a number from 0 to 65535", Word(&ModelSettings::zOfs)},
      {"--dzplc", "a number from 0 to 65535", Word(&ModelSettings::dzPlc)},
      {"--zpth", "a number from 0 to 65535", Word(&ModelSettings::zPth)},
      {"--zxfer", "a number from 0 to 65535", Word(&ModelSettings::zXfer)},
      {"--dzxfer", "a number from 0 to 65535", Word(&ModelSettings::dzXfer)},
      {"--silent-after", "a count from 0 upwards",
       Number(0, INT64_MAX, [](SimOptions& o, int64_t v) { o.faults.silentAfter = static_cast<uint64_t>(v); })},
      {"--error-rate", "a probability from 0 to 1", Rate(&FaultSettings::errorRate)},
      {"--garble-rate", "a probability from 0 to 1", Rate(&FaultSettings::garbleRate)},
      {"--late-rate", "a probability from 0 to 1", Rate(&FaultSettings::lateRate)},
      {"--silence-rate", "a probability from 0 to 1", Rate(&FaultSettings::silenceRate)},
      {"--silence-ms", "milliseconds from 1 to 60000",
       Number(1, 60000, [](SimOptions& o, int64_t v) { o.faults.silenceMs = v; })},
      {"--seed", "a number from 0 upwards",
       Number(0, INT64_MAX, [](SimOptions& o, int64_t v) { o.faults.seed = static_cast<uint64_t>(v); })},
  };
  return options;
}

struct FlagOption {
  const char* name;
  std::function<void(SimOptions&)> apply;
};

// Each flag only sets a field to true, so giving a flag twice is the same as giving it once.
const std::vector<FlagOption>& FlagOptions() {
  static const std::vector<FlagOption> flags = {
      {"--second-phase", [](SimOptions& o) { o.model.secondPhase = true; }},
      {"--silent", [](SimOptions& o) { o.faults.silent = true; }},
      {"--no-cc", [](SimOptions& o) { o.faults.noCommAck = true; }},
      {"--jitter", [](SimOptions& o) { o.faults.jitter = true; }},
  };
  return flags;
}

// Only what and error are set; the options are left at their defaults.
OptionsOutcome Failed(std::string error) {
  OptionsOutcome outcome;
  outcome.what = OptionsOutcome::What::Error;
  outcome.error = std::move(error);
  return outcome;
}

}  // namespace

OptionsOutcome ParseOptions(const std::vector<std::string>& args) {
  using Value = runtime::OptionRule::Value;
  // Only --help and --version have short forms, -h and -V; every other option is long only.
  std::vector<runtime::OptionRule> rules = {{"--help", 'h'}, {"--version", 'V'}};
  for (const FlagOption& flag : FlagOptions()) rules.push_back({flag.name});
  for (const ValueOption& option : ValueOptions()) rules.push_back({option.name, 0, Value::Required, option.expected});
  const runtime::ParsedArguments given = runtime::ParseArguments(args, rules);
  if (!given.error.empty()) return Failed(given.error);
  // The simulator takes no file or other operand.
  if (!given.operands.empty()) return Failed("unexpected argument \"" + given.operands.front() + "\" (see --help)");

  OptionsOutcome outcome;
  // Help wins over version and over any invalid value, since both are checked before any value is
  // applied; an operand still fails first.
  if (given.Has("--help")) {
    outcome.what = OptionsOutcome::What::Help;
    return outcome;
  }
  if (given.Has("--version")) {
    outcome.what = OptionsOutcome::What::Version;
    return outcome;
  }
  // Options are applied in the order given, so a repeated value option keeps its last value:
  // --seed 3 --seed 5 leaves seed 5.
  for (const runtime::GivenOption& option : given.options) {
    for (const FlagOption& flag : FlagOptions()) {
      if (option.name == flag.name) flag.apply(outcome.options);
    }
    for (const ValueOption& valued : ValueOptions()) {
      if (option.name != valued.name) continue;
      // Every value option's rule is marked Value::Required, which is what this dereference
      // depends on.
      if (!valued.apply(outcome.options, *option.value)) {
        // For --seed abc the message reads: --seed needs a number from 0 upwards, not "abc".
        return Failed(option.name + " needs " + valued.expected + ", not \"" + *option.value + "\"");
      }
    }
  }
  // Checked after every option has been applied, so the order in which --link and --device appear
  // does not matter.
  if (!outcome.options.linkPath.empty() && !outcome.options.devicePath.empty()) {
    return Failed("--link applies to the pseudo-terminal only, not with --device");
  }
  // --tcp stores only 0..65535, so port 0, a free port, counts as given here.
  if (outcome.options.tcpPort >= 0 && !outcome.options.devicePath.empty()) {
    return Failed("--tcp applies to the pseudo-terminal only, not with --device");
  }
  return outcome;
}

// Returns the first reason these options cannot run without a pseudo-terminal, checking --link,
// then --device, then a missing --tcp, or nothing when they can; each message points at the TCP
// alternative.
std::optional<std::string> RefusalWithoutPseudoTerminal(const SimOptions& options) {
  const std::string instead = "serve over TCP with --tcp PORT and give the program CAROUSEL_COM1=tcp://127.0.0.1:PORT";
  if (!options.linkPath.empty()) return "--link needs a pseudo-terminal, which Windows does not have; " + instead;
  if (!options.devicePath.empty()) return "--device serves a serial port on Linux only; " + instead;
  if (options.tcpPort < 0) return "on Windows the simulator serves over TCP only: give --tcp PORT (e.g. --tcp 7000)";
  return std::nullopt;
}

// A raw string, printed as it stands, so its line breaks and indentation are the output.
std::string HelpText() {
  return R"(Usage: carousel-sim [OPTION]...
Plays the carousel's controller so that carousel-service can be run without
the machine: on Linux on a new pseudo-terminal (or a serial port), on Windows
over TCP (--tcp PORT). The first line on standard output is what to give the
program: CAROUSEL_COM1=PATH, or CAROUSEL_COM1=tcp://127.0.0.1:PORT.
A log goes to standard error. Ctrl+C, SIGTERM or SIGHUP ends the simulator;
on Windows Ctrl+C, Ctrl+Break or closing its console window.

Line:
  --tcp PORT           serve raw TCP on 127.0.0.1, one client at a time (0: a
                       free port, named in the log); on Linux beside the
                       pseudo-terminal, on Windows the only line, and needed
  --link PATH          also make PATH a symlink to the pseudo-terminal
                       (removed on exit; refused if PATH exists, unless it
                       is a symlink whose target has gone); Linux only
  --device PATH        serve on this serial port at 9600 8E1 instead of a
                       pseudo-terminal; Linux only
  --line-rate BAUD     pace requests and replies like this baud rate
                       (default 9600, 11 bits a byte); 0: no line time
  --scan-ms MS         controller scan before each reply (default 3)
  --trace FILE         write every request, reply and event as JSON lines

Requests and replies (each request ends in CR, replies in CR LF):
  CR -> CC    CQ -> CF    ST n, RS n -> OK    RD n -> 0|1
  RD Tn -> c,ccccc,ppppp    RD DMn -> 5 digits    WR DMn v -> OK
  Relays 0..9999, timers 0..511, data words 0..9999, values 0..65535.
  Out-of-range numbers -> E0; any other request -> E1. On a pseudo-terminal,
  requests sent while the program's side is not at 9600 baud, 1 stop bit,
  without flow control count as garbled and get no answer.

Carousel:
  --lift-speed N       lift units per second (default 2000)
  --lift-start N       lift position at start (default 0)
  --shovel-ms MS       shovel travel (default 400)
  --turn-ms MS         turn in/out travel (default 500)
  --turn-busy-ms MS    relay 6901 on after a turn command (default 300)
  --swap-ms MS         swap travel (default 400)
  --busy-ms MS         ready relay off after activation and init (default 300)
  --reset-ms MS        relay 2 on this long after the reset's last step (default 200)
  --second-phase       relay 3003 on: the initialisation has a second phase
  --levels N --carpos N --serial N            (defaults 21, 9, 1234)
  --zofs N --dzplc N --zpth N --zxfer N --dzxfer N
                                              (defaults 300, 150, 420, 2000, 120)
  Collisions (lift moving with the turn not in, or with the shovel out over
  more than the larger of dzPlc and dzXfer; turn moving with the shovel not
  in) are logged and counted; the count is printed at exit.

Faults:
  --silent             never answer
  --silent-after N     answer only the first N requests
  --no-cc              answer the communication request CR with E1
  --error-rate P       answer E1 with probability P
  --garble-rate P      spoil a reply with probability P, as a line that checks
                       parity hands it on: one flipped bit arrives as NUL, two
                       as a changed byte; or a byte of noise is added
  --delay MS           answer MS milliseconds late (above 75 misses the host's
                       read and its grace)
  --late-rate P        answer 100 ms late with probability P: after the host's
                       read and its grace, before it gives up on the reply
  --silence-rate P     with probability P a request begins a silence: for
                       --silence-ms MS (default 150) requests are neither
                       carried out nor answered
  --jitter             settled data words read +1, -1, then twice true, in turn
  --seed N             seed for the random faults (default 1)

  -h, --help           this text
  -V, --version        the program's version
  --OPTION=VALUE is the same as --OPTION VALUE; -- ends the options.
)";
}

// The version constant goes after the program name, with a final newline as in HelpText.
std::string VersionText() { return std::string("carousel-sim ") + kCarouselVersion + "\n"; }

}  // namespace sim
