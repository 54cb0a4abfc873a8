// The serving loop: reads request lines from the line, lets the controller
// answer them and sends the replies at the pace of the line.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "sim/carousel_model.h"
#include "sim/controller.h"
#include "sim/event_log.h"
#include "sim/request_framer.h"
#include "sim/served_line.h"

namespace sim {

struct ServeSettings {
  Millis scanMs = 3;     // the controller's scan before it answers
  Millis delayMs = 0;    // extra lateness asked for as a fault
  int32_t lineRate = 9600;  // baud for the pace of reply bytes; 0: no pacing
};

class Server {
 public:
  /// Requests that wait for their turn at most. A host that sends faster
  /// than the controller answers loses the rest, as with a real controller's
  /// receive buffer: memory and the trace grow with the answers, never with
  /// what a client sends.
  static constexpr std::size_t kMostQueued = 64;

  Server(ServedLine& line, CarouselModel& model, Controller& controller, EventLog& log,
         const ServeSettings& settings);

  /// Serves one program run after another until the line's stop; returns
  /// within moments of it, whatever is being answered.
  void Run();

  /// Request lines handled so far, answered or not; safe to read from another thread.
  uint64_t LinesHandled() const { return linesHandled_.load(); }
  /// Programs that have detached so far; safe to read from another thread.
  uint64_t Detaches() const { return detaches_.load(); }
  /// Requests dropped so far because the queue was full.
  uint64_t DroppedRequests() const { return droppedTotal_.load(); }

 private:
  using Clock = SteadyClock;
  struct Pending {
    std::string request;
    bool usable;  // the program's side was set like the controller's when it came
  };
  enum class Interrupted { No, Stopped, Detached };

  /// Waits once on the line until `until` (none: no deadline), taking in
  /// the requests and the programs coming and going that ended the wait.
  Woken WaitOnce(std::optional<Clock::time_point> until);
  void ReadLine();
  /// Logs the programs that came and went, and lets one that went detach.
  void TakeAttachments();
  /// A program has gone: its queued requests, its half request and any
  /// bytes still in the line are dropped, so that nothing of it is carried
  /// out later or joins the next program's first request.
  /// emptyLine: nobody is on the line any more, so what is in it is the gone program's.
  void Detach(bool emptyLine);
  /// Traces the requests dropped at a detach, each with no reply.
  void TraceAbandoned();
  void Handle(const Pending& pending);
  bool LineUsable();
  /// How long a real line at the line rate carries this many bytes.
  std::chrono::nanoseconds LineTime(std::size_t bytes) const;
  /// Waits until `until` while still taking in requests and programs coming
  /// and going; says what cut the wait short.
  Interrupted Pause(Clock::time_point until);
  Interrupted Send(const std::string& bytes);
  void DropQueue(std::string_view why);
  /// Writes the count of requests dropped at a full queue since the last count.
  void TraceDropped();
  Millis Now() const;
  double Seconds() const { return static_cast<double>(Now()) / 1000.0; }
  void ReportEvents();

  ServedLine& line_;
  CarouselModel& model_;
  Controller& controller_;
  EventLog& log_;
  ServeSettings settings_;
  RequestFramer framer_;
  std::deque<Pending> queue_;
  Clock::time_point start_;
  bool stopping_ = false;
  bool answering_ = false;
  std::size_t abandoned_ = 0;
  std::optional<std::string> lastLineState_;
  std::atomic<uint64_t> linesHandled_{0};
  std::atomic<uint64_t> detaches_{0};
  uint64_t dropped_ = 0;  // not yet in the trace
  std::atomic<uint64_t> droppedTotal_{0};
};

}  // namespace sim
