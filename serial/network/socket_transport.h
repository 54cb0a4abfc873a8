// The bytes of a line behind a network serial server: a TCP connection
// carrying raw bytes, or telnet with the com port option of RFC 2217
// (serial/network/telnet_codec.h). The reply rules above it are serial/policy/reply_line.h.
//
// Untrusted bytes stay bounded: at most one batch of decoded data waits to be
// read, data that comes before the negotiation has ended is dropped, and
// every loop here ends at its deadline however fast the server sends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/network/socket_io.h"
#include "serial/network/telnet_codec.h"
#include "serial/policy/line_transport.h"
#include "serial/port.h"

namespace serial {

class SocketTransport : public LineTransport {
 public:
  /// Bytes taken off the socket at once.
  static constexpr std::size_t kBatch = 512;

  SocketTransport(std::unique_ptr<StreamSocket> socket, bool telnet);

  Waited WaitForInput(Instant deadline, OperatorStop& stop) override;
  Waited Idle(Instant deadline, OperatorStop& stop) override;
  Received Read(char* into, std::size_t most) override;
  Sent WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) override;
  /// Drops what has arrived and, over telnet, purges the server's port too.
  Discarded Discard() override;
  LossWatch WatchForLoss() override { return socket_->WatchForLoss(); }
  bool Gone() override { return gone_ || socket_->Gone(); }

  /// Telnet only: offers the options, sets the server's port to `settings`
  /// and purges it. None when done; TimedOut when the server never answered
  /// the com port offer by `answerBy`; NoComPort when it refused it; Reset
  /// when the connection ended; Stopped for the stop; OtherSettings when the
  /// server answered other settings than asked (the port stays usable).
  /// Settings that go unanswered by `settleBy` count as taken.
  std::optional<NetworkFault> Negotiate(const LineSettings& settings, Instant answerBy, Instant settleBy,
                                        OperatorStop& stop);
  /// Takes in what comes until `until` and drops it: Reset when the
  /// connection ended meanwhile (a server that turns a second user away
  /// does so at once), Stopped for the stop.
  std::optional<NetworkFault> StaysOpen(Instant until, OperatorStop& stop);

  bool ConnectionLost() const { return gone_; }

 private:
  enum class Pumped { Bytes, Nothing, Closed };
  /// Receives one batch, if any is there, and decodes it.
  Pumped Pump();
  /// Everything that has arrived, at most this many batches: a server that
  /// never stops sending cannot hold the caller.
  std::size_t TakeArrived(int batches);
  Sent SendAll(std::string_view bytes, Instant deadline, OperatorStop& stop);
  /// Sends what the socket takes now; the answers owed for a flood of
  /// requests are not worth waiting for.
  void SendNow(std::string_view bytes);

  std::unique_ptr<StreamSocket> socket_;
  bool telnet_;
  bool gone_ = false;
  TelnetCodec codec_;
  std::string data_;  // decoded data bytes not yet read: at most one batch
};

}  // namespace serial
