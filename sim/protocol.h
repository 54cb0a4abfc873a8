// The controller's side of the host-link request texts: what a request line
// asks for, and the reply texts it gets.
//
// Accepted requests (exact spacing, upper case, decimal without sign):
//   "CR" communication request        "CQ" end of communication
//   "ST n" / "RS n" set / reset relay n          relays 0..9999
//   "RD n"   read relay n            -> "0" or "1"
//   "RD Tn"  read timer contact n    -> "c,ccccc,ppppp"   timers 0..511
//   "RD DMn" read data word n        -> five digits      data words 0..9999
//   "WR DMn v" write data word n     -> "OK"            values 0..65535
// A request of any other shape gets "E1"; a register number or a value out of
// its range gets "E0".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

inline constexpr int32_t kHighestRelay = 9999;
inline constexpr int32_t kHighestTimer = 511;
inline constexpr int32_t kHighestDataWord = 9999;

inline constexpr std::string_view kMalformedReply = "E1";
inline constexpr std::string_view kOutOfRangeReply = "E0";
inline constexpr std::string_view kDoneReply = "OK";

struct Request {
  enum class Kind {
    CommRequest,
    CommEnd,
    SetRelay,
    ResetRelay,
    ReadRelay,
    ReadTimer,
    ReadDataWord,
    WriteDataWord,
    Malformed,
    OutOfRange,
  };
  Kind kind = Kind::Malformed;
  int32_t address = 0;
  uint16_t value = 0;
};

/// What a request line (without its carriage return) asks for.
Request ParseRequest(std::string_view line);

/// A timer reading: "1,00004,00004" is contact on, current 4, preset 4.
std::string TimerReplyText(bool contact, uint16_t current, uint16_t preset);

/// A data-word reading as five digits, leading zeros kept.
std::string WordReplyText(uint16_t value);

}  // namespace sim
