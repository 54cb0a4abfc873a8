#include "serial/network/network_address.h"

#include <cstdint>

namespace serial {
namespace {

constexpr std::string_view kTelnetScheme = "rfc2217://";
constexpr std::string_view kRawScheme = "tcp://";

/// A decimal number from 0 to `highest` without sign or blanks.
std::optional<int64_t> Decimal(std::string_view text, int64_t highest) {
  // Nine digits at most keep the value below 10^9, so the sum cannot overflow before the range
  // check. Leading zeros pass, so "065535" gives 65535.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > highest) return std::nullopt;
  return value;
}

}  // namespace

bool IsNetworkAddress(std::string_view text) {
  return text.substr(0, kTelnetScheme.size()) == kTelnetScheme || text.substr(0, kRawScheme.size()) == kRawScheme;
}

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text) {
  NetworkAddress address;
  if (text.substr(0, kTelnetScheme.size()) == kTelnetScheme) {
    address.protocol = NetworkAddress::Protocol::ComPortTelnet;
    text.remove_prefix(kTelnetScheme.size());
  } else if (text.substr(0, kRawScheme.size()) == kRawScheme) {
    address.protocol = NetworkAddress::Protocol::RawTcp;
    text.remove_prefix(kRawScheme.size());
  } else {
    return std::nullopt;
  }

  // The query is cut off before the colon search so the port never carries it. Latency is the only
  // parameter taken, and any text after its digits fails Decimal.
  if (const std::size_t query = text.find('?'); query != std::string_view::npos) {
    std::string_view parameter = text.substr(query + 1);
    text = text.substr(0, query);
    constexpr std::string_view kLatency = "latency=";
    if (parameter.substr(0, kLatency.size()) != kLatency) return std::nullopt;
    const auto latency = Decimal(parameter.substr(kLatency.size()), kMostLatency.count());
    if (!latency) return std::nullopt;
    address.latency = std::chrono::milliseconds(*latency);
  }

  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  // Splitting at the last colon lets a bracketed IPv6 host keep its inner colons, so "[::1]:7000"
  // gives host "::1". A port of 0 passes Decimal but is refused below.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 literal needs its brackets
  }
  const auto number = Decimal(port, 65535);
  if (host.empty() || host.find_first_of("/[] ") != std::string_view::npos || !number || *number == 0) {
    return std::nullopt;
  }
  address.host = std::string(host);
  address.port = std::to_string(*number);
  return address;
}

}  // namespace serial
