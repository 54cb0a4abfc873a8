#include "serial/network/network_port.h"

#include <algorithm>
#include <memory>

#include "serial/network/name_lookup.h"
#include "serial/network/network_address.h"
#include "serial/network/socket_transport.h"
#include "serial/policy/reply_line.h"

namespace serial {

namespace {

Instant Now() { return std::chrono::steady_clock::now(); }

OpenOutcome Failed(NetworkFault fault) { return OpenOutcome{nullptr, FaultCode(fault)}; }

}  // namespace

OpenOutcome NetworkDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
  const std::optional<NetworkAddress> address = ParseNetworkAddress(path);
  if (!address) return Failed(NetworkFault::BadAddress);

  const Instant connectBy = Now() + waits_.connect;
  const LookedUp found = LookUp(address->host, address->port, connectBy, stop, waits_.resolver);
  if (found.waited == Waited::Stopped) return Failed(NetworkFault::Stopped);
  if (found.waited == Waited::Deadline) return Failed(NetworkFault::TimedOut);
  // Unknown or, for now, unreachable by the name service: to the technician
  // both are a host that is not there.
  if (found.addresses.empty()) return Failed(NetworkFault::NoHost);

  std::unique_ptr<StreamSocket> socket;
  int error = FaultCode(NetworkFault::Refused);
  const Instant connectStart = Now();
  for (const SocketAddress& candidate : found.addresses) {
    socket = StreamSocket::Connect(candidate, connectBy, stop, error);
    if (socket || error == FaultCode(NetworkFault::Stopped)) break;
  }
  if (!socket) return OpenOutcome{nullptr, error};
  const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(Now() - connectStart);

  const bool telnet = address->protocol == NetworkAddress::Protocol::ComPortTelnet;
  auto transport = std::make_unique<SocketTransport>(std::move(socket), telnet);
  int status = 0;
  if (!telnet) {
    // A server that turns a second user away says so and closes at once:
    // one round trip after the connection, whatever allowance was given.
    const auto refusalWait = std::max({address->latency, waits_.refusal, 4 * roundTrip});
    if (const auto fault = transport->StaysOpen(Now() + refusalWait, stop)) return Failed(*fault);
  } else if (const auto fault = transport->Negotiate(settings, Now() + waits_.answer + address->latency,
                                                     Now() + waits_.settle + address->latency, stop)) {
    if (*fault != NetworkFault::OtherSettings) return Failed(*fault);
    status = FaultCode(*fault);
  }
  // Only the session's port counts: a server that turned the user away was
  // never a connection to lose.
  loss_ = std::make_shared<LineLoss>();
  const bool ipv6 = address->host.find(':') != std::string::npos;
  lossAddress_ = (ipv6 ? "[" + address->host + "]" : address->host) + ":" + address->port;
  auto port = std::make_unique<ReplyLine>(std::move(transport), stop, SystemLineClock(), address->latency);
  port->WatchLoss(loss_);
  return OpenOutcome{std::move(port), status};
}

std::string NetworkDevice::LossNotice() const {
  return serial::LossNotice(*loss_, "The connection to the serial server " + lossAddress_);
}

}  // namespace serial
