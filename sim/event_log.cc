/*
 * Writes the simulator's log lines and its JSON trace records. Each public method builds one
 * complete record string from a timestamp and JsonText-quoted fields, then hands it to TraceLine,
 * which drops it when no trace stream was given. Note writes to the log stream alone; Event writes
 * to both the log and the trace.
 */
#include "sim/event_log.h"

#include <cstdio>

namespace sim {
namespace {

// Always three decimals, so 12.3456 becomes "12.346" and 13 becomes "13.000"; snprintf truncates
// rather than overrunning the buffer.
std::string Seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", t);
  return text;
}

// The terminator is on every healthy reply; the trace shows the text.
std::string_view WithoutTerminator(std::string_view reply) {
  // Only a final CR LF pair is removed; a bare trailing LF, or a CR LF in the middle, stays in the
  // text and JsonText escapes it.
  if (reply.size() >= 2 && reply.substr(reply.size() - 2) == "\r\n") reply.remove_suffix(2);
  return reply;
}

}  // namespace

std::string JsonText(std::string_view text) {
  std::string json = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unsigned{byte});
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

void EventLog::Note(std::string_view line) {
  // std::endl flushes, so each log line reaches the stream before the call returns.
  log_ << "carousel-sim: " << line << std::endl;
}

void EventLog::Request(double t, std::string_view request) {
  TraceLine("{\"t\":" + Seconds(t) + ",\"request\":" + JsonText(request) + "}");
}

void EventLog::Reply(double t, const std::optional<std::string>& reply, std::string_view remark,
                     std::string_view faults) {
  // A missing reply becomes the bare JSON literal null, not a quoted string.
  std::string line = "{\"t\":" + Seconds(t) + ",\"reply\":" + (reply ? JsonText(WithoutTerminator(*reply)) : "null");
  if (!remark.empty()) line += ",\"note\":" + JsonText(remark);
  if (!faults.empty()) line += ",\"fault\":" + JsonText(faults);
  TraceLine(line + "}");
}

void EventLog::Undelivered(double t, const std::string& reply, std::string_view why) {
  TraceLine("{\"t\":" + Seconds(t) + ",\"reply\":null,\"undelivered\":" + JsonText(WithoutTerminator(reply)) +
            ",\"note\":" + JsonText(why) + "}");
}

void EventLog::TraceLine(const std::string& line) {
  // One write per line, so that a reader never meets half a record but at the very end.
  if (trace_ != nullptr) *trace_ << line + "\n" << std::flush;
}

void EventLog::Event(double t, std::string_view kind, std::string_view detail) {
  Note(std::string(kind) + ": " + std::string(detail));
  TraceLine("{\"t\":" + Seconds(t) + ",\"event\":" + JsonText(kind) + ",\"detail\":" + JsonText(detail) + "}");
}

}  // namespace sim
