/*
 * Turns one host-link request line into a Request by matching fixed prefixes, then parsing the
 * trailing decimal register number and, for writes, the value. A shape that does not fit yields
 * the default Malformed request. A number past its register's highest yields OutOfRange. Two
 * helpers also format the timer and data-word reply texts.
 */
#include "sim/protocol.h"

#include <cstdio>
#include <optional>

namespace sim {
namespace {

// A run of decimal digits that makes up the whole text, or nothing. Values
// beyond the 32-bit range saturate: they are out of range either way.
std::optional<int64_t> WholeDecimal(std::string_view text) {
  // An empty tail, as in "RD T", is not a number, so the request is Malformed.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once value reaches 1e11, further digits are still checked but no longer added. A 20-digit
    // number thus stays far above every limit without overflowing int64, and gets OutOfRange.
    if (value < 100000000000) value = value * 10 + (c - '0');
  }
  return value;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Returns the default Malformed request when the digits are not a whole decimal, OutOfRange above
// highest, and otherwise the kind with its address; value stays 0.
Request Addressed(Request::Kind kind, std::string_view digits, int64_t highest) {
  std::optional<int64_t> number = WholeDecimal(digits);
  if (!number) return {};
  if (*number > highest) return {Request::Kind::OutOfRange};
  return {kind, static_cast<int32_t>(*number)};
}

// Exactly one blank must separate address and value. "6  5" leaves " 5" as the value, which
// WholeDecimal rejects, so the request is Malformed.
Request WriteRequest(std::string_view rest) {
  std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return {};
  std::optional<int64_t> address = WholeDecimal(rest.substr(0, blank));
  std::optional<int64_t> value = WholeDecimal(rest.substr(blank + 1));
  if (!address || !value) return {};
  // Ranges are checked only after both numbers parse, so "WR DM10000 x" is Malformed, not
  // OutOfRange.
  if (*address > kHighestDataWord || *value > 65535) return {Request::Kind::OutOfRange};
  return {Request::Kind::WriteDataWord, static_cast<int32_t>(*address),
          static_cast<uint16_t>(*value)};
}

}  // namespace

// "RD DM" and "RD T" must be tried before the plain "RD ". Otherwise "RD T13" would reach
// Addressed as "T13" and be Malformed instead of a timer read.
Request ParseRequest(std::string_view line) {
  using Kind = Request::Kind;
  if (line == "CR") return {Kind::CommRequest};
  if (line == "CQ") return {Kind::CommEnd};
  if (StartsWith(line, "ST ")) return Addressed(Kind::SetRelay, line.substr(3), kHighestRelay);
  if (StartsWith(line, "RS ")) return Addressed(Kind::ResetRelay, line.substr(3), kHighestRelay);
  if (StartsWith(line, "RD DM")) {
    return Addressed(Kind::ReadDataWord, line.substr(5), kHighestDataWord);
  }
  if (StartsWith(line, "RD T")) return Addressed(Kind::ReadTimer, line.substr(4), kHighestTimer);
  if (StartsWith(line, "RD ")) return Addressed(Kind::ReadRelay, line.substr(3), kHighestRelay);
  if (StartsWith(line, "WR DM")) return WriteRequest(line.substr(5));
  return {};
}

std::string TimerReplyText(bool contact, uint16_t current, uint16_t preset) {
  // "c,ccccc,ppppp" is 13 characters plus the terminator, which fits 16.
  char text[16];
  std::snprintf(text, sizeof text, "%c,%05u,%05u", contact ? '1' : '0', unsigned{current},
                unsigned{preset});
  return text;
}

std::string WordReplyText(uint16_t value) {
  // The largest uint16_t value, 65535, is five digits, so %05u plus the terminator fits 8.
  char text[8];
  std::snprintf(text, sizeof text, "%05u", unsigned{value});
  return text;
}

}  // namespace sim
