/*
 * Turns a session::CheckResult plus its CheckContext into what --check prints and logs. It gives
 * the headline and log note naming port, device and mapping origin, a few lines of text ending in
 * one verdict line, and a one-line JSON document with the same facts under fixed keys. All text
 * taken from the device or the system passes through serial::VisibleText, so no control sequence
 * reaches the terminal.
 */
#include "app/check_report.h"

#include "serial/mapping/ports_file.h"
#include "servicelog/json_document.h"
#include "servicelog/json_line.h"
#include "servicelog/report.h"

namespace app {

namespace {

/// The version of the check's JSON document (servicelog::JsonDocument).
constexpr int kCheckFormatVersion = 1;

using session::CheckResult;

// Every string that came from outside goes through here before it is printed.
std::string Shown(const std::string& text) { return serial::VisibleText(text); }

std::string OriginOf(const serial::PortMapping& mapping) {
  return mapping.source == serial::MappingSource::Default ? "the default" : Shown(mapping.Origin());
}

std::string PortName(const CheckResult& result) { return "COM" + std::to_string(result.port); }

/// A controller's reply as the technician may read it: never a control sequence.
std::string ReplyShown(const std::string& reply) {
  // An empty reply is called "no answer". Any other reply is quoted and made visible, so
  // "C\x1b[2JC" prints as the literal text C\x1b[2JC.
  return reply.empty() ? std::string("no answer") : "\"" + Shown(reply) + "\"";
}

std::string JoinedNotRead(const CheckResult& result) {
  std::string joined;
  // Labels are joined with ", " and nothing goes before the first, so zPth and dzXfer give "zPth,
  // dzXfer". No labels give "".
  for (std::string_view label : result.NotRead()) joined += (joined.empty() ? "" : ", ") + std::string(label);
  return joined;
}

// Picks exactly one line, and the order of the checks is the priority. A signal wins over Esc, Esc
// over a failed open, a failed open over a missing "CC", and only then are the words judged.
std::string Verdict(const CheckResult& result, const CheckContext& context) {
  const std::string port = PortName(result) + ": ";
  if (!context.stoppedBy.empty()) return port + "stopped by " + context.stoppedBy + ".";
  if (result.stopped) return port + "stopped by Esc.";
  if (!result.opened) {
    const std::string code = "E" + std::to_string(result.openStatus);
    // A line held by another program shows the code and the holder's notice in place of the
    // system's words.
    if (!context.inUse.empty()) return port + "the line did not open (" + code + "): " + Shown(context.inUse);
    if (result.openStatus != 0 && context.openError.empty()) return port + "the line did not open (" + code + ").";
    return port + "the line did not open (" + code + ": " + Shown(context.openError) + "); nothing was sent.";
  }
  if (!result.linkUp) return port + "no \"CC\" from the controller (" + ReplyShown(result.reply) + ").";
  const std::optional<uint16_t> serial = result.SerialNumber();
  // The carousel is named only when the serial number word was read. Otherwise the line just says
  // "the controller".
  const std::string who = serial ? "the controller of carousel " + std::to_string(*serial) : "the controller";
  // With 8 words and 2 unread this gives "2 of 8 words could not be read: zPth, dzXfer".
  const std::vector<std::string_view> missing = result.NotRead();
  if (missing.empty()) return port + who + " answers; every word was read.";
  return port + who + " answers, but " + std::to_string(missing.size()) + " of " + std::to_string(result.words.size()) +
         " words could not be read: " + JoinedNotRead(result) + ".";
}

}  // namespace

// For example, port 1 on /dev/ttyS0 with the default mapping gives "COM1 (/dev/ttyS0, the
// default): reads only, moves nothing".
std::string CheckNote(const serial::PortMapping& mapping) {
  return "COM" + std::to_string(mapping.number) + " (" + Shown(mapping.device) + ", " + OriginOf(mapping) +
         "): reads only, moves nothing";
}

std::string CheckHeadline(const serial::PortMapping& mapping) { return "Check of " + CheckNote(mapping) + ".\n"; }

// "stopped" covers both an Esc in the result and a signal in the context. Every other verdict is
// the session's name for the result's status.
std::string_view CheckVerdict(const CheckResult& result, const CheckContext& context) {
  if (!context.stoppedBy.empty() || result.stopped) return "stopped";
  return session::CheckResultName(result.Status());
}

std::string CheckText(const CheckResult& result, const CheckContext& context) {
  // The first line always gives the open's status, 0 when the port opened. The request line
  // follows only when it opened.
  std::string text = "Open Comport " + std::to_string(result.openStatus) + "\n";
  if (result.opened) text += "Communication Request: " + ReplyShown(result.reply) + "\n";
  for (const session::CheckedWord& word : result.words) {
    std::string label(word.label);
    // Labels are padded or cut to 7 columns, so "S-Nbr" becomes "S-Nbr  " and the values line up:
    // "S-Nbr  4711".
    label.resize(7, ' ');
    text += label + (word.value ? std::to_string(*word.value) : std::string("not read")) + "\n";
  }
  return text + Verdict(result, context) + "\n";
}

std::string CheckJson(const CheckResult& result, const CheckContext& context) {
  // The keys are those of the report of a check's log (--log --format json).
  servicelog::JsonDocument j("carousel-service check", kCheckFormatVersion);
  // Key order is fixed by this sequence of calls, and the tests compare the whole document.
  j.Key("port").Whole(result.port).Key("device").Text(context.mapping.device);
  j.Key("mapping").Text(context.mapping.source == serial::MappingSource::Default ? "default" : context.mapping.Origin());
  j.Key("moves").Text("nothing");
  j.Key("openStatus").Whole(result.openStatus).Key("opened").Flag(result.opened);
  if (!result.opened) {
    // A held line's notice takes the place of the system's words under the same key. holderPid is
    // written only for a known positive process id.
    j.Key("openError").Text(context.inUse.empty() ? context.openError : context.inUse);
    if (context.holder > 0) j.Key("holderPid").Whole(context.holder);
  } else {
    // reply and linkUp exist only for an opened line. A failed open has openError instead.
    j.Key("reply").Text(servicelog::Cp437ToUtf8(result.reply)).Key("linkUp").Flag(result.linkUp);
  }
  // Written as null when the serial number was not read.
  j.Key("serialNumber").Maybe(result.SerialNumber());
  j.Key("words").Open('[');
  for (const session::CheckedWord& word : result.words) {
    j.Open('{').Key("word").Text(word.label).Key("name").Text(servicelog::WordInWords(word.label));
    // read is true exactly when value is present, so a word not read shows
    // "value":null,"read":false.
    j.Key("dataWord").Whole(word.dataWord).Key("value").Maybe(word.value).Key("read").Flag(word.value.has_value());
    j.Close('}');
  }
  j.Close(']');
  j.Key("notRead").Open('[');
  for (std::string_view label : result.NotRead()) j.Text(label);
  j.Close(']');
  // true for an Esc or for a signal, matching CheckVerdict's "stopped".
  j.Key("stopped").Flag(result.stopped || !context.stoppedBy.empty());
  j.Key("result").Text(CheckVerdict(result, context));
  j.Key("exitStatus").Whole(context.status);
  return j.Done();
}

}  // namespace app
