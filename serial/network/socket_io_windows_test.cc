// The network lines on Winsock: a loopback server in the test plays the
// serial server; the reply rules above are those of every line.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "serial/network/network_port.h"
#include "serial/network/socket_io.h"
#include "serial/network/telnet_codec.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/elapsed_test_support.h"
#include "serial/testing/event_stop_test_support_windows.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr LineSettings kLink{9600, 'E', 8, 1};

/// A listening socket on 127.0.0.1.
class Listener {
 public:
  explicit Listener(int backlog = 4) {
    std::vector<SocketAddress> unused;
    ParseLiteralAddress("127.0.0.1", "1", unused);  // Winsock is started by the first use
    fd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // sin_port stays 0, so the system picks a free port, which getsockname reads back into port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, backlog);
    int size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { closesocket(fd_); }
  // Blocks until a client connects; INVALID_SOCKET on failure.
  SOCKET Accept() { return accept(fd_, nullptr, nullptr); }
  std::string Url(const std::string& scheme, int latencyMs = 0) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "?latency=" + std::to_string(latencyMs);
  }

 private:
  SOCKET fd_ = INVALID_SOCKET;
  int port_ = 0;
};

// Receives until at least count bytes have come or the peer closes or fails; one recv takes up to
// 256 bytes, so more than count can come back.
std::string ReceiveSome(SOCKET peer, std::size_t count) {
  std::string got;
  char buffer[256];
  while (got.size() < count) {
    const int n = recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(WinsockLine, ARawLineCarriesRequestsAndRepliesAndEndsTheReadAtCrLf) {
  Listener server;
  NetworkDevice device;
  OpenOutcome outcome = device.Open(server.Url("tcp"), kLink);
  ASSERT_NE(outcome.port, nullptr) << outcome.status;
  EXPECT_EQ(outcome.status, 0);
  const SOCKET peer = server.Accept();
  ASSERT_NE(peer, INVALID_SOCKET);
  outcome.port->Purge();
  ASSERT_TRUE(outcome.port->Write("RD DM6\r"));
  EXPECT_EQ(ReceiveSome(peer, 7), "RD DM6\r");
  // Nine bytes: the read must end after the CR LF (7 bytes), and the 2 bytes "XY" left behind must
  // be counted as dropped, not returned by DropStray.
  send(peer, "02000\r\nXY", 9, 0);
  EXPECT_EQ(outcome.port->Read(50, 5000ms), "02000\r\n");
  EXPECT_EQ(outcome.port->DropStray(), "");
  EXPECT_EQ(outcome.port->DroppedBytes(), 2u);

  // The server goes: the line reads like a silent one, then refuses writes.
  closesocket(peer);
  outcome.port->Purge();
  const auto start = SteadyClock::now();
  // With the peer closed, the read still runs its full 55 ms rather than returning early, and the
  // loss is recorded.
  EXPECT_EQ(outcome.port->Read(50, 55ms), "");
  EXPECT_GE(Since(start), 55ms);
  EXPECT_TRUE(outcome.port->LostAt().has_value());
  EXPECT_FALSE(outcome.port->Write("CQ\r"));
  // rfind at position 0 returning 0 checks that the notice starts with this text.
  EXPECT_EQ(device.LossNotice().rfind("The connection to the serial server 127.0.0.1:", 0), 0u) << device.LossNotice();
}

// The listener is destroyed at the end of its block, so nothing listens on the port and the
// connect is refused.
TEST(WinsockLine, NobodyListeningIsARefusedConnection) {
  std::string url;
  {
    Listener gone;
    url = gone.Url("rfc2217");
  }
  NetworkDevice device;
  const OpenOutcome outcome = device.Open(url, kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, WSAECONNREFUSED);
}

// The server accepts, sends a busy line and closes; the open must fail with the reset code, not
// the refusal code.
TEST(WinsockLine, AServerThatSaysThePortIsInUseIsARefusalWithoutAnyAllowance) {
  Listener server;
  std::thread refuser([&server] {
    const SOCKET peer = server.Accept();
    if (peer == INVALID_SOCKET) return;
    send(peer, "Port already in use\r\n", 21, 0);
    closesocket(peer);
  });
  NetworkDevice::Waits waits;
  waits.refusal = 5s;  // a generous least wait: the server's thread may be slow to run
  NetworkDevice device(waits);
  const OpenOutcome outcome = device.Open(server.Url("tcp", 0), kLink);
  refuser.join();
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, WSAECONNRESET);
}

// The listener's backlog completes the TCP connect without an Accept, but nothing ever answers, so
// the telnet negotiation runs to its deadline after at least 300 ms.
TEST(WinsockLine, ATelnetServerThatNeverAnswersFailsAtTheNegotiationsDeadline) {
  Listener silent;
  NetworkDevice device({2000ms, 300ms, 200ms});
  const auto start = SteadyClock::now();
  const OpenOutcome outcome = device.Open(silent.Url("rfc2217"), kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, WSAETIMEDOUT);
  EXPECT_GE(Since(start), 300ms);
}

TEST(WinsockLine, TheStopEndsAReadAtOnce) {
  Listener server;
  NetworkDevice device;
  EventStop stop;
  OpenOutcome outcome = device.Open(server.Url("tcp"), kLink, stop);
  ASSERT_NE(outcome.port, nullptr) << outcome.status;
  const SOCKET peer = server.Accept();
  stop.Forget();  // the open waited on it too
  std::thread press([&stop] {
    stop.AwaitWatched();
    stop.Press();
  });
  const auto start = SteadyClock::now();
  // The read's 20 s deadline must give way to the stop: it has to end well under 10 s.
  EXPECT_EQ(outcome.port->Read(50, 20s), "");
  press.join();
  EXPECT_LT(Since(start), 10s) << "a read of 20 s";
  closesocket(peer);
}

}  // namespace
}  // namespace serial
