/*
 * Reads the command line and dispatches it. The parser's options are checked against each other, a
 * bare operand after "--" is moved into --log or --verify, and help or version print and return
 * before any other option is judged. Report, verify, public-key and history commands return their
 * status directly. Otherwise the labels are filled from the options and the user's settings, and
 * --list-ports or --check run. A session (nullopt) is the only result left. The file also builds
 * the usage text, the refusals for an unfit terminal, and the opening, ending and complaints of
 * the service log.
 */
#include "app/command_line.h"

#include <ctime>
#include <string>
#include <vector>

#include "carousel_version.h"

#include "app/check_command.h"
#include "app/platform.h"
#include "app/port_listing.h"
#include "app/ports_setup.h"
#include "app/service_record.h"
#include "app/user_settings.h"
#include "console/console.h"
#include "runtime/arguments.h"
#include "serial/mapping/port_mapping.h"
#include "servicelog/log_platform.h"
#include "servicelog/report.h"
#include "servicelog/safe_text.h"
#include "servicelog/signing_key.h"

namespace app {

namespace {

/// The port number --check takes, "1" to "9"; none for anything else.
std::optional<int> CheckedPort(const std::string& value) {
  // Exactly one digit from '1' to '9': "0", "10" and "" are all refused.
  if (value.size() != 1 || value[0] < '1' || value[0] > '9') return std::nullopt;
  return value[0] - '0';
}

/// Why a value of the service record's options will not do; empty when it will.
std::string RefusedValue(const runtime::ParsedArguments& given) {
  // An option given as an empty string names nothing. This is checked first, so the later checks
  // never see "" (and stoi never gets it).
  for (const char* name : {"--log", "--verify", "--history", "--ticket", "--site", "--key"}) {
    const std::optional<std::string> value = given.ValueOf(name);
    if (value && value->empty()) return std::string(name) + " needs a value, and \"\" names nothing";
  }
  for (const char* name : {"--ticket", "--site"}) {
    const std::optional<std::string> value = given.ValueOf(name);
    if (value && value->size() > kMostLabel) return std::string(name) + " takes at most " + std::to_string(kMostLabel) + " bytes";
  }
  // PortAnswer decides the --port value. A value it cannot map is refused.
  if (const std::optional<std::string> port = given.ValueOf("--port"); port && !PortAnswer(*port)) {
    return "--port takes a port number from 1 to 9, not \"" + *port + "\"";
  }
  if (const std::optional<std::string> name = given.ValueOf("--operator")) {
    if (std::string why = OperatorNameFault(*name); !why.empty()) return "--operator: the name " + why;
  }
  if (const std::optional<std::string> serial = given.ValueOf("--history")) {
    // The length test comes first, so stoi sees at most five digits and cannot overflow. "99999"
    // passes the digits test but fails the 65535 limit.
    if (serial->size() > 5 || serial->find_first_not_of("0123456789") != std::string::npos || std::stoi(*serial) > 65535) {
      return "--history takes a serial number from 0 to 65535, not \"" + *serial + "\"";
    }
  }
  // Each Has gives 0 or 1, so the sum counts how many report commands were given.
  const int reports = given.Has("--log") + given.Has("--history") + given.Has("--verify");
  if (reports > 1) return "--log, --history and --verify go one at a time";
  const int ports = given.Has("--list-ports") + given.Has("--check");
  // --check and --list-ports count alongside the reports: any two of these five together are
  // refused.
  if (reports + ports > 1) return "--log, --history, --verify, --list-ports and --check go one at a time";
  if (given.Has("--public-key") && reports + ports > 0) return "--public-key goes alone";
  if (given.Has("--all") && !given.Has("--history")) return "--all goes with --history";
  if (given.Has("--key") && !given.Has("--verify") && !given.Has("--log")) return "--key goes with --verify or --log";
  // --format is allowed only with a command that prints a report.
  if (given.Has("--format") && !given.Has("--log") && !given.Has("--history") && !given.Has("--check")) {
    return "--format goes with --log, --history or --check";
  }
  if (const std::optional<std::string> format = given.ValueOf("--format"); format && !servicelog::ReportFormatNamed(*format)) {
    return "--format takes text, json, csv or html, not \"" + *format + "\"";
  }
  // The first check allows all four formats. With --check only text and json are left.
  if (const std::optional<std::string> format = given.ValueOf("--format");
      format && given.Has("--check") && *format != "text" && *format != "json") {
    return "--format takes text or json with --check, not \"" + *format + "\"";
  }
  if (const std::optional<std::string> port = given.ValueOf("--check"); port && !CheckedPort(*port)) {
    return "--check takes a port number from 1 to 9, not \"" + *port + "\"";
  }
  // The check takes its port as its value and asks nobody's name.
  if ((reports + ports > 0 || given.Has("--public-key")) && (given.Has("--port") || given.Has("--operator"))) {
    return "--port and --operator go with a session, not with " +
           std::string(given.Has("--log")          ? "--log"
                       : given.Has("--history")    ? "--history"
                       : given.Has("--verify")     ? "--verify"
                       : given.Has("--check")      ? "--check"
                       : given.Has("--public-key") ? "--public-key"
                                                   : "--list-ports");
  }
  // A check is part of a visit and its log records them; the others keep no log.
  if ((reports > 0 || given.Has("--list-ports") || given.Has("--public-key")) && (given.Has("--ticket") || given.Has("--site"))) {
    return "--ticket and --site go with a session or --check, not with " +
           std::string(given.Has("--log")         ? "--log"
                       : given.Has("--history")   ? "--history"
                       : given.Has("--verify")    ? "--verify"
                       : given.Has("--public-key") ? "--public-key"
                                                  : "--list-ports");
  }
  // An empty string means every value passed.
  return {};
}

/// Fills in from the user's settings file what the command line left open
/// (for a check only the site); a refused file: its line on standard error
/// and the usage error's status.
std::optional<int> AddUserSettingsOrRefuse(SessionLabels& labels, bool check) {
  // The settings file sits beside the user's ports file. Which ports file that is depends on the
  // platform and the environment.
  const UserSettingsOutcome read =
      ReadUserSettings(SettingsFileBeside(serial::PlatformPortsFiles(serial::ProcessEnvironment()).user));
  if (read.fault) {
    PrintText(stderr, "carousel-service: " + read.fault->Message() + "\n");
    // A faulty settings file ends the run with its message and the status kMalformedPortsFile.
    return kMalformedPortsFile;
  }
  // A site given on the command line wins over the file, and so do the port and operator below.
  if (labels.site.empty()) labels.site = read.settings.site.value_or("");
  // A check asks for no port or name, so only the site is taken from the file.
  if (check) return std::nullopt;
  if (!labels.port) labels.port = read.settings.port;
  if (!labels.operatorName) labels.operatorName = read.settings.operatorName;
  return std::nullopt;
}

}  // namespace

// The operator's name is turned into the bytes the keyboard would have typed in the given glyph
// mode, so the prompt takes it as if typed.
session::PromptAnswers PromptAnswersOf(const SessionLabels& labels, console::GlyphMode keys) {
  session::PromptAnswers answers;
  answers.port = labels.port;
  if (labels.operatorName) answers.operatorName = console::TypedBytes(*labels.operatorName, keys);
  return answers;
}

std::string UsageText(const Platform& platform) {
  const UsageTexts texts = platform.Usage();
  // The platform supplies the parts that differ: the about line, the help option's line, the ports
  // files and the key folder.
  return std::string(
             "Usage: carousel-service [--port N] [--operator NAME] [--ticket TEXT] [--site TEXT]\n"
             "       carousel-service --log [FILE] | --history [SERIAL] [--all] [--format FORMAT]\n"
             "       carousel-service --verify [FILE] [--key KEYFILE] | --public-key\n"
             "       carousel-service --list-ports | --help | --version\n"
             "       carousel-service --check N [--format json] [--ticket TEXT] [--site TEXT]\n") +
         std::string(texts.about) + "\n" + std::string(texts.helpOption) +
         "  -V, --version       the program's version\n"
         "  --log [FILE]        the service report of a log (default: the newest visit's);\n"
         "                      also --log=FILE, or --log -- FILE for a name beginning with -\n"
         "  --format FORMAT     the format of --log and --history: text (default), json, csv,\n"
         "                      html (one page to print or hand on); of --check: text or json\n"
         "  --history [SERIAL]  the visits of the device with that serial number, oldest\n"
         "                      first, with drifting cycle times marked, and its checks;\n"
         "                      without one, the devices and the checks in the log folder\n"
         "  --all               with --history: the sessions that ended before the menu too\n"
         "  --verify [FILE]     checks that no line of a log (default: the newest visit's)\n"
         "                      was changed, removed or inserted, and its signature; of a\n"
         "                      folder, every log and that none is missing or was replaced:\n"
         "                      status 0 intact, 1 altered, 2 unreadable, 3 cut short or still\n"
         "                      being written, 4 not chained, 5 not signed by the key\n"
         "  --key KEYFILE       with --verify or --log: the public key (PEM) to check the\n"
         "                      signatures with, in place of this installation's own\n"
         "  --public-key        this installation's public key, for checking its logs\n"
         "                      elsewhere (its signing key is in " + std::string(texts.keyFolder) + ")\n"
         "  --ticket TEXT       the service ticket, recorded in the session's log\n"
         "  --site TEXT         the site, recorded in the session's log\n"
         "  --port N            answers the port prompt with COM port N (1 to 9)\n"
         "  --operator NAME     answers the operator prompt with NAME\n"
         "  --list-ports        the ports COM1 to COM9 with their devices, and the serial\n"
         "                      lines present that no port maps; sends nothing\n"
         "  --check N           checks the controller on COM port N: reads only, moves nothing\n" +
         std::string(texts.portsFiles) +
         "Defaults for --operator, --site and --port, one \"operator = NAME\" a line:\n" +
         std::string(texts.keyFolder) + (texts.keyFolder.find('\\') != std::string_view::npos ? "\\" : "/") +
         "settings.\n";
}

std::optional<int> AnswerArguments(Platform& platform, int argc, char** argv, SessionLabels& labels) {
  using Value = runtime::OptionRule::Value;
  // Built once. The third field says whether an option takes a value, and the fourth names that
  // value for the parser's messages.
  static const std::vector<runtime::OptionRule> kOptions = {
      {"--help", 'h'},
      {"--version", 'V'},
      {"--log", 0, Value::Optional, "a file"},
      {"--history", 0, Value::Optional, "a serial number"},
      {"--all", 0},
      {"--verify", 0, Value::Optional, "a file"},
      {"--format", 0, Value::Required, "text, json, csv or html"},
      {"--key", 0, Value::Required, "a public key file"},
      {"--public-key", 0},
      {"--ticket", 0, Value::Required, "a text"},
      {"--site", 0, Value::Required, "a text"},
      {"--list-ports", 0},
      {"--check", 0, Value::Required, "a port number from 1 to 9"},
      {"--port", 0, Value::Required, "a port number from 1 to 9"},
      {"--operator", 0, Value::Required, "a name"},
  };
  // Without arguments the session runs, with what the user's settings give.
  const std::vector<std::string> args = argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  // The platform decides whether a slash form of help is accepted.
  runtime::ParsedArguments given = runtime::ParseArguments(args, kOptions, platform.SlashHelp());
  // Behind "--" stands what an option's optional value could not be written
  // as, for a file whose name begins with "-": `--log -- -odd.jsonl`.
  if (given.error.empty() && !given.operands.empty()) {
    // An operand is taken only when there is exactly one, and only by --log or --verify given
    // without a value. For example, `--log -- -odd.jsonl` sets --log to "-odd.jsonl". Any other
    // operand is refused by name.
    const char* takesFile = nullptr;
    for (const char* name : {"--log", "--verify"}) {
      if (given.operands.size() == 1 && given.Has(name) && !given.ValueOf(name)) takesFile = name;
    }
    if (takesFile != nullptr) {
      for (runtime::GivenOption& option : given.options) {
        if (option.name == takesFile) option.value = given.operands.front();
      }
    } else {
      given.error = "unexpected argument \"" + given.operands.back() + "\" (see --help)";
    }
  }
  // Help and version skip the value checks, so `--help` answers even next to options that do not
  // go together.
  if (given.error.empty() && !given.Has("--help") && !given.Has("--version")) given.error = RefusedValue(given);
  if (!given.error.empty()) {
    PrintText(stderr, "carousel-service: " + servicelog::TerminalSafe(given.error) + "\n");
    // Every usage error leaves with status 2, after the message has been made safe for the
    // terminal.
    return 2;
  }
  if (given.Has("--help")) {
    PrintText(stdout, UsageText(platform));
    return 0;
  }
  if (given.Has("--version")) {
    PrintText(stdout, std::string("carousel-service ") + kCarouselVersion + "\n");
    return 0;
  }
  // The format has already been checked, so an absent --format falls back to text.
  const servicelog::ReportFormat format =
      servicelog::ReportFormatNamed(given.ValueOf("--format").value_or("text")).value_or(servicelog::ReportFormat::Text);
  const std::string key = given.ValueOf("--key").value_or("");
  if (given.Has("--log")) return PrintReport(given.ValueOf("--log").value_or(""), format, key);
  if (given.Has("--verify")) return VerifyLog(given.ValueOf("--verify").value_or(""), key);
  if (given.Has("--public-key")) return PrintPublicKey();
  if (given.Has("--history")) {
    const std::optional<std::string> serial = given.ValueOf("--history");
    // --history's value has already been checked to be at most 65535, so stoi cannot fail here.
    return PrintHistory(serial ? std::optional<int64_t>(std::stoi(*serial)) : std::nullopt, given.Has("--all"), format);
  }
  labels.ticket = given.ValueOf("--ticket").value_or("");
  labels.site = given.ValueOf("--site").value_or("");
  if (given.Has("--port")) labels.port = PortAnswer(*given.ValueOf("--port"));
  labels.operatorName = given.ValueOf("--operator");
  // Listing the ports records nothing, so it does not read the settings file.
  if (!given.Has("--list-ports")) {
    if (const std::optional<int> refused = AddUserSettingsOrRefuse(labels, given.Has("--check"))) return *refused;
  }
  // Neither looks at the terminal: both run from scripts and monitoring jobs.
  if (given.Has("--list-ports") || given.Has("--check")) {
    // Both commands read the ports files before anything else. A refused file ends the run with
    // its status.
    if (const std::optional<int> refused = UsePortsFilesOrRefuse()) return *refused;
    if (given.Has("--list-ports")) return ListPorts();
    // The --check value has already passed CheckedPort in RefusedValue, so dereferencing it here
    // is safe. --format json is the only format that changes the output.
    return RunCheckCommand(platform, *CheckedPort(*given.ValueOf("--check")), format == servicelog::ReportFormat::Json,
                           labels);
  }
  // nullopt tells the caller that a session should run.
  return std::nullopt;
}

std::optional<int> RefuseOutputThatIsNoTerminal(bool outputIsTerminal) {
  if (outputIsTerminal) return std::nullopt;
  PrintText(stderr, "carousel-service: the session's output must be a terminal, not a file or pipe\n");
  return 1;
}

std::optional<int> RefuseNarrowWindow(int columns) {
  // A width of 0 or less counts as unknown and is let through. Only a known width below
  // kMinimumColumns is refused.
  if (columns <= 0 || columns >= console::kMinimumColumns) return std::nullopt;
  PrintText(stderr, "carousel-service: needs " + std::to_string(console::kMinimumColumns) + " columns, the terminal has " +
                        std::to_string(columns) + "\n");
  return 1;
}

std::optional<int> RefuseCursorlessTerminal(const std::optional<std::string>& cursorlessTerm) {
  // An absent value means the terminal can place the cursor. A present one is the TERM that
  // cannot, printed made safe.
  if (!cursorlessTerm) return std::nullopt;
  PrintText(stderr, "carousel-service: needs a terminal that can place the cursor, and TERM \"" +
                        servicelog::TerminalSafe(*cursorlessTerm) +
                        "\" cannot (run it in a terminal window such as xterm)\n");
  return 1;
}

std::optional<servicelog::ServiceLog> OpenServiceLog(const SessionLabels& labels, servicelog::RunKind kind) {
  const servicelog::LogFolder folder = servicelog::ChooseLogFolder(servicelog::ProcessEnvironment());
  // When the log folder is turned off, there is no log. Callers then pass null observers and log
  // pointers.
  if (folder.off) return std::nullopt;
  servicelog::LogSettings settings;
  settings.kind = kind;
  settings.folder = folder.path;
  settings.version = kCarouselVersion;
  settings.start = servicelog::ToLocalTime(std::time(nullptr));
  settings.user = servicelog::UserName();
  settings.host = servicelog::HostName();
  settings.ticket = labels.ticket;
  settings.site = labels.site;
  // Made on first use; a key that cannot be had leaves the log unsigned, never the run undone.
  const servicelog::SigningKey key = servicelog::LoadSigningKey(servicelog::ProcessEnvironment(), true);
  settings.key = key.key;
  settings.unsignedWhy = key.problem;
  // The note about a newly made key is recorded only on the run that made it.
  if (key.made) {
    settings.keyNote = "a signing key was made for the service logs: " + key.path + " (fingerprint " + key.fingerprint +
                       "); carousel-service --public-key prints its public key, to check the logs elsewhere";
  }
  // The log is built in place from the moved settings.
  return std::optional<servicelog::ServiceLog>(std::in_place, std::move(settings));
}

void EndServiceLog(std::optional<servicelog::ServiceLog>& log, std::string_view signal, bool inputEnded,
                   int exitStatus) {
  // A non-empty signal name marks the end as signalled, and that name is passed on to the log.
  if (log) log->End(!signal.empty(), inputEnded, exitStatus, signal);
}

void SayServiceLogProblem(const std::optional<servicelog::ServiceLog>& log) {
  // The log's own problem and its signature note are each reported on a separate line of standard
  // error, made safe, after the run's output.
  if (log && !log->Problem().empty()) PrintText(stderr, "carousel-service: " + servicelog::TerminalSafe(log->Problem()) + "\n");
  if (log && !log->SignatureNote().empty()) {
    PrintText(stderr, "carousel-service: " + servicelog::TerminalSafe(log->SignatureNote()) + "\n");
  }
}

}  // namespace app
