// Serial lines behind a network serial server, reached over TCP: raw bytes,
// or telnet with the com port option of RFC 2217 (serial/telnet_codec.h).
//
// The socket is polled like a tty, against monotonic deadlines and without
// threads. A read waits the link's time-out plus the address's latency
// allowance, so the link above keeps its own timing. A connection that is
// lost behaves like a vanished device: reads come back empty after their
// full time-out, writes fail.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "serial/line_loss.h"
#include "serial/port.h"
#include "serial/reply_timing.h"
#include "serial/telnet_codec.h"

namespace serial {

class NetworkPort : public Port {
 public:
  /// Takes ownership of a connected, non-blocking stream socket.
  NetworkPort(int fd, std::chrono::milliseconds latency, bool telnet);
  ~NetworkPort() override;
  NetworkPort(const NetworkPort&) = delete;
  NetworkPort& operator=(const NetworkPort&) = delete;

  /// Drops what has arrived and, over telnet, purges the server's port too.
  void Purge() override;
  std::string DropStray() override;
  bool Write(std::string_view bytes) override;
  /// Waits no longer than timeout plus the latency allowance.
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;

  /// Telnet only: offers the options, sets the server's port to `settings`
  /// and purges it. 0 when done; ETIMEDOUT when the server never answered the
  /// com port offer within `answerWait`; EPROTONOSUPPORT when it refused it;
  /// ECONNRESET when the connection ended; EINVAL when the server answered
  /// other settings than asked (the port stays usable). Settings that go
  /// unanswered within `settleWait` count as taken.
  int Negotiate(const LineSettings& settings, std::chrono::milliseconds answerWait,
                std::chrono::milliseconds settleWait);

  /// Takes in what comes within `span`; false when the connection ended
  /// meanwhile (a server that turns a second user away does so at once).
  bool StaysOpen(std::chrono::milliseconds span);

  bool ConnectionLost() const { return gone_; }
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return lostAt_; }
  /// From now on a lost connection is noted, with its time, in `loss`.
  void WatchLoss(std::shared_ptr<LineLoss> loss) { loss_ = std::move(loss); }

  /// Longest a write waits for the socket to take its bytes.
  static constexpr std::chrono::milliseconds kWriteTimeout{2000};

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  /// Waits until the deadline for bytes and takes one batch; false on
  /// time-out or a lost connection.
  bool Pump(Deadline deadline);
  bool SendAll(std::string_view bytes);
  void QuickAck();
  void Lose();
  /// What has arrived so far, taken off the line (a bounded number of batches).
  std::string TakeArrived();

  int fd_;
  std::chrono::milliseconds latency_;
  bool telnet_;
  bool gone_ = false;
  std::optional<std::chrono::system_clock::time_point> lostAt_;
  std::shared_ptr<LineLoss> loss_;
  TelnetCodec codec_;
  std::string received_;  // data bytes not yet read
  LateReplyGuard guard_;
  bool replyCutShort_ = false;  // the last read stopped inside a reply
};

/// Opens rfc2217:// and tcp:// addresses (serial/network_address.h).
class NetworkDevice : public Device {
 public:
  struct Waits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds answer{3000};  // for the server's first answer, beyond the latency
    std::chrono::milliseconds settle{1000};  // for the answers to the settings, beyond the latency
  };

  NetworkDevice() = default;
  explicit NetworkDevice(Waits waits) : waits_(waits) {}

  /// One line for the operator after the session: when the connection of a
  /// port opened here was lost; empty while none was.
  std::string LossNotice() const;

 protected:
  /// No port and an errno when the address is malformed (EINVAL), the host
  /// does not resolve (ENXIO), the connection is refused, reset or times
  /// out, or the telnet server does not take the com port option; else the
  /// port, with EINVAL as status when the server holds other settings.
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  Waits waits_;
  std::shared_ptr<LineLoss> loss_ = std::make_shared<LineLoss>();
  std::string lossAddress_;  // host:port of the port the loss belongs to
};

}  // namespace serial
