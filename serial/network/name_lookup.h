// The name lookup of a network line, bounded in time: a resolver that never
// answers must not hold the program, nor keep the operator's stop waiting.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serial/network/socket_io.h"
#include "serial/policy/line_transport.h"

namespace serial {

struct LookedUp {
  /// Resolved: the addresses; Deadline or Stopped: the lookup did not end in time.
  Waited waited = Waited::Ready;
  std::vector<SocketAddress> addresses;  // empty when the name does not resolve
};

/// Looks a host and port up, blocking: LookUpAddresses (serial/network/socket_io.h),
/// or a test's stand-in for a slow name service.
using Resolver = std::function<bool(const std::string& host, const std::string& port, std::vector<SocketAddress>& found)>;

/// The addresses of `host` and `port`. A literal address is taken at once;
/// a name is looked up by `resolve` on a helper thread, which the caller
/// stops waiting for at the deadline or the stop and which then ends on its own.
LookedUp LookUp(const std::string& host, const std::string& port, Instant deadline, OperatorStop& stop,
                const Resolver& resolve = LookUpAddresses);

}  // namespace serial
