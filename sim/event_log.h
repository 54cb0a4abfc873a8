// The simulator's two records: a short log, one line per notable event, and
// an optional trace of every request and reply as JSON lines. Both are
// flushed per line so that a crash or a kill loses nothing. A request is
// traced when it arrives and its reply when it leaves (or why it never did),
// so the trace is complete however a run ends.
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
  /// A request line framed at t seconds.
  void Request(double t, std::string_view request);
  /// The reply bytes to the oldest request without one, sent at t seconds;
  /// no reply means the controller gave none, and the remark says why.
  /// `faults` names the faults asked for that went into it ("garbled").
  void Reply(double t, const std::optional<std::string>& reply, std::string_view remark = {},
             std::string_view faults = {});
  /// A reply that was made but never reached the program, and why.
  void Undelivered(double t, const std::string& reply, std::string_view why);
  /// A model event: a log line, and a trace record.
  void Event(double t, std::string_view kind, std::string_view detail);

 private:
  void TraceLine(const std::string& line);

  std::ostream& log_;
  std::ostream* trace_;
};

}  // namespace sim
