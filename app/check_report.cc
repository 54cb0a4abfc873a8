#include "app/check_report.h"

#include "servicelog/json_line.h"
#include "serial/ports_file.h"

namespace app {

namespace {

using session::CheckResult;
namespace status = session::check_status;

std::string Shown(const std::string& text) { return serial::VisibleText(text); }

std::string OriginOf(const serial::PortMapping& mapping) {
  return mapping.source == serial::MappingSource::Default ? "the default" : Shown(mapping.Origin());
}

std::string PortName(const CheckResult& result) { return "COM" + std::to_string(result.port); }

/// A controller's reply as the technician may read it: never a control sequence.
std::string ReplyShown(const std::string& reply) {
  return reply.empty() ? std::string("no answer") : "\"" + Shown(reply) + "\"";
}

std::string JoinedNotRead(const CheckResult& result) {
  std::string joined;
  for (std::string_view label : result.NotRead()) joined += (joined.empty() ? "" : ", ") + std::string(label);
  return joined;
}

std::string Verdict(const CheckResult& result, const CheckContext& context) {
  const std::string port = PortName(result) + ": ";
  if (!context.stoppedBy.empty()) return port + "stopped by " + context.stoppedBy + ".";
  if (result.stopped) return port + "stopped by Esc.";
  if (!result.opened) {
    const std::string code = "E" + std::to_string(result.openStatus);
    if (!context.inUse.empty()) return port + "the line did not open (" + code + "): " + Shown(context.inUse);
    if (result.openStatus != 0 && context.openError.empty()) return port + "the line did not open (" + code + ").";
    return port + "the line did not open (" + code + ": " + Shown(context.openError) + "); nothing was sent.";
  }
  if (!result.linkUp) return port + "no \"CC\" from the controller (" + ReplyShown(result.reply) + ").";
  const std::optional<uint16_t> serial = result.SerialNumber();
  const std::string who = serial ? "the controller of carousel " + std::to_string(*serial) : "the controller";
  const std::vector<std::string_view> missing = result.NotRead();
  if (missing.empty()) return port + who + " answers; every word was read.";
  return port + who + " answers, but " + std::to_string(missing.size()) + " of " + std::to_string(result.words.size()) +
         " words could not be read: " + JoinedNotRead(result) + ".";
}

}  // namespace

std::string CheckNote(const serial::PortMapping& mapping) {
  return "COM" + std::to_string(mapping.number) + " (" + Shown(mapping.device) + ", " + OriginOf(mapping) +
         "): reads only, moves nothing";
}

std::string CheckHeadline(const serial::PortMapping& mapping) { return "Check of " + CheckNote(mapping) + ".\n"; }

std::string_view CheckVerdict(const CheckResult& result, const CheckContext& context) {
  if (!context.stoppedBy.empty() || result.stopped) return "stopped";
  switch (result.Status()) {
    case status::kAnswered:
      return "answered";
    case status::kLineNotOpened:
      return "line not opened";
    case status::kNoCommunication:
      return "no communication";
    case status::kWordsNotRead:
      return "words not read";
    default:
      break;
  }
  return "stopped";
}

std::string CheckText(const CheckResult& result, const CheckContext& context) {
  std::string text = "Open Comport " + std::to_string(result.openStatus) + "\n";
  if (result.opened) text += "Communication Request: " + ReplyShown(result.reply) + "\n";
  for (const session::CheckedWord& word : result.words) {
    std::string label(word.label);
    label.resize(7, ' ');
    text += label + (word.value ? std::to_string(*word.value) : std::string("not read")) + "\n";
  }
  return text + Verdict(result, context) + "\n";
}

std::string CheckJson(const CheckResult& result, const CheckContext& context) {
  using servicelog::AppendJsonString;
  using servicelog::Encoding;
  std::string json = "{\"port\":" + std::to_string(result.port) + ",\"device\":";
  AppendJsonString(json, context.mapping.device, Encoding::Utf8);
  json += ",\"mapping\":";
  AppendJsonString(json, context.mapping.source == serial::MappingSource::Default ? "default" : context.mapping.Origin(),
                   Encoding::Utf8);
  json += ",\"moves\":\"nothing\",\"open_status\":" + std::to_string(result.openStatus);
  json += ",\"opened\":" + std::string(result.opened ? "true" : "false");
  if (!result.opened) {
    json += ",\"open_error\":";
    AppendJsonString(json, context.inUse.empty() ? context.openError : context.inUse, Encoding::Utf8);
    if (context.holder > 0) json += ",\"holder_pid\":" + std::to_string(context.holder);
  } else {
    json += ",\"reply\":";
    AppendJsonString(json, result.reply);
    json += ",\"link\":" + std::string(result.linkUp ? "true" : "false");
  }
  if (const std::optional<uint16_t> serial = result.SerialNumber()) {
    json += ",\"serial_number\":" + std::to_string(*serial);
  }
  json += ",\"words\":[";
  for (std::size_t i = 0; i < result.words.size(); ++i) {
    const session::CheckedWord& word = result.words[i];
    json += i == 0 ? "{\"word\":" : ",{\"word\":";
    AppendJsonString(json, word.label);
    json += ",\"data_word\":" + std::to_string(word.dataWord) + ",\"value\":" +
            (word.value ? std::to_string(*word.value) : std::string("null")) + "}";
  }
  json += "],\"not_read\":[";
  const std::vector<std::string_view> missing = result.NotRead();
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) json += ",";
    AppendJsonString(json, missing[i]);
  }
  json += "],\"stopped\":" + std::string(result.stopped || !context.stoppedBy.empty() ? "true" : "false");
  json += ",\"result\":";
  AppendJsonString(json, CheckVerdict(result, context));
  json += ",\"status\":" + std::to_string(context.status) + "}\n";
  return json;
}

}  // namespace app
