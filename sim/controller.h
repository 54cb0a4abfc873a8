// The controller: answers request lines from the carousel model, and
// misbehaves on demand the way a bad line or a sick controller would.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "sim/carousel_model.h"

namespace sim {

/// Faults asked for by name on the command line.
struct FaultSettings {
  bool silent = false;                    // never answer
  std::optional<uint64_t> silentAfter;    // answer only the first N requests
  bool noCommAck = false;                 // "CR" gets "E1" instead of "CC"
  double errorRate = 0.0;                 // share of requests answered "E1"
  double garbleRate = 0.0;                // share of replies with bits flipped or a byte added
  bool jitter = false;                    // settled data words read now and then one off
  // Faults that come and go, for long runs: a reply late past the host's
  // read, and a short deaf spell in which requests are neither carried out
  // nor answered.
  double lateRate = 0.0;                  // share of replies sent kLateReplyMs late
  double silenceRate = 0.0;               // share of requests that begin a silence
  Millis silenceMs = 150;                 // how long a silence lasts
  uint64_t seed = 1;
};

/// How late a late reply is: past the host's 55 ms read and its 20 ms grace,
/// but inside the 130 ms within which the host still knows whose reply it is.
inline constexpr Millis kLateReplyMs = 100;

class Controller {
 public:
  Controller(CarouselModel& model, const FaultSettings& faults);

  /// The bytes sent back for one request line (its carriage return removed),
  /// terminator included; nothing when the controller stays silent.
  std::optional<std::string> Answer(std::string_view line, Millis now);

  /// The reply text a healthy controller gives, without terminator.
  std::string HealthyReply(std::string_view line, Millis now);

  uint64_t Requests() const { return requests_; }

  /// The faults put into the last answer, named and joined by "+"
  /// ("error+late"); empty for a healthy one.
  const std::string& LastFaults() const { return lastFaults_; }
  /// How much later than usual the last answer is to go out.
  Millis LastLateness() const { return lastLateness_; }

 private:
  uint16_t Jittered(uint16_t value);
  std::string Garbled(std::string bytes);
  bool Chance(double probability);
  void Injected(std::string_view fault);

  CarouselModel& model_;
  FaultSettings faults_;
  std::mt19937_64 random_;
  uint64_t requests_ = 0;
  uint64_t wordReads_ = 0;
  Millis silentUntil_ = -1;
  std::string lastFaults_;
  Millis lastLateness_ = 0;
};

}  // namespace sim
