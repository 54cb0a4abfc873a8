// The simulator's two records: a short log, one line per notable event, and
// an optional trace of every request and reply as JSON lines. Both are
// flushed per line so that a crash or a kill loses nothing.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sim {

/// The text as a JSON string, quotes included; bytes outside printable ASCII
/// are escaped so that a garbled line still gives valid JSON.
std::string JsonText(std::string_view text);

class EventLog {
 public:
  /// trace may be null: no trace is written.
  EventLog(std::ostream& log, std::ostream* trace) : log_(log), trace_(trace) {}

  /// One log line.
  void Note(std::string_view line);
  /// A request and its reply bytes at t seconds; no reply means none was sent.
  void Exchange(double t, std::string_view request, const std::optional<std::string>& reply,
                std::string_view remark = {});
  /// A model event: a log line, and a trace record.
  void Event(double t, std::string_view kind, std::string_view detail);

 private:
  std::ostream& log_;
  std::ostream* trace_;
};

}  // namespace sim
