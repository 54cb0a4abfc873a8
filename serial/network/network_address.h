// Addresses of serial lines behind a network serial server:
// rfc2217://HOST:PORT (telnet with the com port option) or tcp://HOST:PORT
// (raw bytes), each with an optional ?latency=MS.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

struct NetworkAddress {
  enum class Protocol { ComPortTelnet, RawTcp };
  Protocol protocol = Protocol::RawTcp;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;  // decimal, 1..65535
  /// Added to every read's time-out for the round trip through the server.
  std::chrono::milliseconds latency{150};
};

inline constexpr std::chrono::milliseconds kDefaultLatency{150};
inline constexpr std::chrono::milliseconds kMostLatency{60000};

/// True when the text names a network line (by its scheme), well formed or not.
bool IsNetworkAddress(std::string_view text);

/// The parts of a well-formed network address; nothing otherwise.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text);

}  // namespace serial
