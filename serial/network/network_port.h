// Serial lines behind a network serial server, reached over TCP: raw bytes,
// or telnet with the com port option of RFC 2217 (serial/network/socket_transport.h).
//
// The open resolves the name (bounded: serial/network/name_lookup.h), connects, and
// then either negotiates the line over telnet or, for raw TCP, listens a
// moment for a server that turns the user away. Every one of these waits
// ends at its deadline and at once for the operator's stop. The port it gives
// is the common reply line (serial/policy/reply_line.h) whose reads wait the link's
// time-out plus the address's latency allowance. A connection that is lost
// behaves like a vanished device.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "serial/network/name_lookup.h"
#include "serial/policy/line_loss.h"
#include "serial/port.h"

namespace serial {

/// Opens rfc2217:// and tcp:// addresses (serial/network/network_address.h).
class NetworkDevice : public Device {
 public:
  struct Waits {
    std::chrono::milliseconds connect{5000};  // for the name lookup and the connection
    std::chrono::milliseconds answer{3000};   // for the server's first answer, beyond the latency
    std::chrono::milliseconds settle{1000};   // for the answers to the settings, beyond the latency
    // Least time a raw connection is watched for a server that turns the user
    // away (it says so and closes), whatever the latency allowance.
    std::chrono::milliseconds refusal{100};
    // How names are looked up: the system's resolver, or a test's.
    Resolver resolver = LookUpAddresses;
  };

  NetworkDevice() = default;
  explicit NetworkDevice(Waits waits) : waits_(waits) {}

  /// When the connection of a port opened here was lost; none while all is well.
  std::optional<std::chrono::system_clock::time_point> LostAt() const { return loss_->at; }
  /// One line for the operator after the session: when the connection of a
  /// port opened here was lost; empty while none was.
  std::string LossNotice() const;

 protected:
  /// No port and the platform's code of a NetworkFault (serial/network/socket_io.h)
  /// or of the connect when the address is malformed, the host does not
  /// resolve, the connection is refused, reset or times out, the telnet
  /// server does not take the com port option, or the stop came; else the
  /// port, with OtherSettings as status when the server holds other settings.
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  Waits waits_;
  std::shared_ptr<LineLoss> loss_ = std::make_shared<LineLoss>();
  std::string lossAddress_;  // host:port of the port the loss belongs to
};

}  // namespace serial
