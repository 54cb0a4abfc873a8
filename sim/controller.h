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
  double garbleRate = 0.0;                // share of replies with a byte flipped or added
  bool jitter = false;                    // settled data words read now and then one off
  uint64_t seed = 1;
};

class Controller {
 public:
  Controller(CarouselModel& model, const FaultSettings& faults);

  /// The bytes sent back for one request line (its carriage return removed),
  /// terminator included; nothing when the controller stays silent.
  std::optional<std::string> Answer(std::string_view line, Millis now);

  /// The reply text a healthy controller gives, without terminator.
  std::string HealthyReply(std::string_view line, Millis now);

  uint64_t Requests() const { return requests_; }

 private:
  uint16_t Jittered(uint16_t value);
  std::string Garbled(std::string bytes);
  bool Chance(double probability);

  CarouselModel& model_;
  FaultSettings faults_;
  std::mt19937_64 random_;
  uint64_t requests_ = 0;
  uint64_t wordReads_ = 0;
};

}  // namespace sim
