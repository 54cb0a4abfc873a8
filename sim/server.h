// The serving loop: reads request lines from the line, lets the controller
// answer them and sends the replies at the pace of the line.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "sim/carousel_model.h"
#include "sim/controller.h"
#include "sim/event_log.h"
#include "sim/request_framer.h"
#include "sim/sim_line.h"

namespace sim {

struct ServeSettings {
  Millis scanMs = 3;     // the controller's scan before it answers
  Millis delayMs = 0;    // extra lateness asked for as a fault
  int32_t lineRate = 9600;  // baud for the pace of reply bytes; 0: no pacing
};

class Server {
 public:
  Server(SimLine& line, CarouselModel& model, Controller& controller, EventLog& log,
         const ServeSettings& settings);

  /// Serves one program run after another until stopFd becomes readable.
  void Run(int stopFd);

  /// Request lines handled so far, answered or not; safe to read from another thread.
  uint64_t LinesHandled() const { return linesHandled_.load(); }

 private:
  void ReadLine();
  void WatchSlave();
  void Handle(const std::string& request);
  bool LineUsable();
  /// How long a real line at the line rate carries this many bytes.
  std::chrono::nanoseconds LineTime(std::size_t bytes) const;
  void Send(const std::string& bytes);
  Millis Now() const;
  double Seconds() const { return static_cast<double>(Now()) / 1000.0; }
  void ReportEvents();

  SimLine& line_;
  CarouselModel& model_;
  Controller& controller_;
  EventLog& log_;
  ServeSettings settings_;
  RequestFramer framer_;
  std::chrono::steady_clock::time_point start_;
  int openers_ = 0;
  std::optional<std::string> lastLineState_;
  std::atomic<uint64_t> linesHandled_{0};
};

}  // namespace sim
