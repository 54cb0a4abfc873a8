// The real lines of the table on Windows (run under wine): a loopback TCP
// connection through Winsock and the socket transport, and a COM port opened
// as the program opens it. The COM port's far end is a pseudo-terminal that
// a Linux relay (tests/wine_com_relay.cc) joins to a loopback TCP port: a
// program under wine cannot make one. scripts/test-windows.sh maps the port
// and starts the relay, and names both in the environment.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/winsock_windows.h"
#include "serial/line_contract_test.h"
#include "serial/network/socket_io.h"
#include "serial/network/socket_transport.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/event_stop_test_support_windows.h"
#include "serial/tty/port_windows.h"

namespace serial::contract {
namespace {

/// Longest a rig waits for a state of its line (bytes come, a hang-up).
constexpr auto kRigPatience = 10s;

/// The controller at the far end of a loopback socket: the Winsock line's own
/// peer, or the relay in front of the COM port's pseudo-terminal.
class SocketPeerRig : public LineRig {
 public:
  Instant Now() override { return std::chrono::steady_clock::now(); }
  void Send(const std::string& bytes) override {
    ASSERT_EQ(send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
  }
  void AwaitWaiting(std::size_t count) override {
    const Instant giveUp = Now() + kRigPatience;
    while (Unread() < count && Now() < giveUp) Sleep(1);
    ASSERT_GE(Unread(), count);
  }
  void SendSplit(const std::string& first, const std::string& second) override {
    Send(first);
    AwaitWaiting(first.size());
    helper_ = std::thread([this, second] {
      while (Unread() != 0) Sleep(1);  // until the read took it
      send(peer_, second.data(), static_cast<int>(second.size()), 0);
    });
  }
  void Flood() override {
    streamer_.Start([this] {
      // Never far ahead of the line, so the sender cannot block; the pause
      // only paces the stream.
      if (Unread() < 1024) send(peer_, std::string(64, 'x').data(), 64, 0);
      Sleep(1);
    });
  }
  void Vanish() override {
    streamer_.Stop();
    closesocket(peer_);
    peer_ = INVALID_SOCKET;
  }
  void StopWhenWaiting() override {
    helper_ = std::thread([this] {
      stop_.AwaitWatched();
      stop_.Press();
    });
  }
  std::string Sent(std::size_t count) override {
    std::string got;
    char buffer[256];
    while (got.size() < count) {
      const int n = recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void AnswerWith(std::function<std::string(const std::string&)> answer) override {
    streamer_.Start([this, answer] {
      WSAPOLLFD readable{peer_, POLLRDNORM, 0};
      if (WSAPoll(&readable, 1, 10) <= 0) return;
      char buffer[256];
      const int n = recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      const std::string replies = book_.Take(std::string_view(buffer, static_cast<std::size_t>(n)), answer);
      if (!replies.empty()) send(peer_, replies.data(), static_cast<int>(replies.size()), 0);
    });
  }
  std::vector<std::string> Answered() override { return book_.Requests(); }

 protected:
  /// Bytes waiting unread at the line.
  virtual std::size_t Unread() = 0;

  /// The peer's socket: what the line sends comes here within kRigPatience.
  void SetPeer(SOCKET peer) {
    peer_ = peer;
    const DWORD patience = static_cast<DWORD>(std::chrono::milliseconds(kRigPatience).count());
    setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
    const BOOL on = TRUE;
    setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }
  /// Ends the peer's threads and closes its end; first in each rig's destructor.
  void EndPeer() {
    streamer_.Stop();
    if (helper_.joinable()) helper_.join();
    if (peer_ != INVALID_SOCKET) closesocket(peer_);
    peer_ = INVALID_SOCKET;
  }

  SOCKET peer_ = INVALID_SOCKET;
  EventStop stop_;

 private:
  RequestBook book_;
  Streamer streamer_;
  std::thread helper_;
};

class WinsockRig : public SocketPeerRig {
 public:
  WinsockRig() {
    EXPECT_TRUE(runtime::WinsockReady());
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address), size), 0);
    SetPeer(accept(listener, nullptr, nullptr));
    closesocket(listener);
    u_long nonBlocking = 1;
    ioctlsocket(client_, FIONBIO, &nonBlocking);
    line_ = std::make_unique<ReplyLine>(
        std::make_unique<SocketTransport>(std::make_unique<StreamSocket>(static_cast<std::intptr_t>(client_)), false),
        stop_);
  }
  ~WinsockRig() override {
    EndPeer();
    line_.reset();
  }
  Port& Line() override { return *line_; }

 private:
  std::size_t Unread() override {
    u_long bytes = 0;
    return ioctlsocket(client_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
  }

  SOCKET client_ = INVALID_SOCKET;  // owned by the line
  std::unique_ptr<Port> line_;
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

/// The COM port named by CAROUSEL_LINE_TABLE_COM (e.g. \\.\COM9), opened by
/// the program's own device, whose far end the relay at the loopback TCP port
/// CAROUSEL_LINE_TABLE_RELAY plays. The relay gives each connection a fresh
/// line and hangs it up when the connection ends.
class ComPortRig : public SocketPeerRig {
 public:
  /// The rig, or none (a failure said why).
  static std::unique_ptr<LineRig> Make() {
    const std::string port = Environment("CAROUSEL_LINE_TABLE_COM");
    const std::string relay = Environment("CAROUSEL_LINE_TABLE_RELAY");
    if (port.empty() || relay.empty()) {
      ADD_FAILURE() << "CAROUSEL_LINE_TABLE_COM and CAROUSEL_LINE_TABLE_RELAY name no COM port and relay"
                       " (scripts/test-windows.sh maps one and starts tests/wine_com_relay)";
      return nullptr;
    }
    auto rig = std::make_unique<ComPortRig>();
    rig->Open(port, relay);
    if (testing::Test::HasFailure()) return nullptr;
    return rig;
  }

  ~ComPortRig() override {
    EndPeer();
    // The relay hangs the line up and puts the next one behind the port
    // before it closes this one: once the hang-up came, the next rig finds
    // a fresh line.
    if (observer_ != INVALID_HANDLE_VALUE) {
      AwaitHangUp();
      CloseHandle(observer_);
    }
    line_.reset();
    if (hasTurn_) ReleaseMutex(turn_);
    if (turn_ != nullptr) CloseHandle(turn_);
  }
  Port& Line() override { return *line_; }
  void Vanish() override {
    SocketPeerRig::Vanish();
    AwaitHangUp();
  }

 private:
  void Open(const std::string& port, const std::string& relay) {
    // One line behind the port: tests of the table that run at once (ctest
    // -j) take it in turn.
    turn_ = CreateMutexW(nullptr, FALSE, L"carousel-line-table-com");
    const DWORD turn = WaitForSingleObject(turn_, 600000);
    ASSERT_TRUE(turn == WAIT_OBJECT_0 || turn == WAIT_ABANDONED) << "the COM port stayed in use";
    hasTurn_ = true;
    OpenOutcome outcome = device_.Open(port, kLink, stop_);
    ASSERT_NE(outcome.port, nullptr) << port << ": E" << outcome.status;
    // Wine sets a pseudo-terminal's parity, which the kernel drops, and may
    // then say so (87); the line works all the same.
    EXPECT_TRUE(outcome.status == 0 || outcome.status == ERROR_INVALID_PARAMETER) << "E" << outcome.status;
    line_ = std::move(outcome.port);
    // A second handle on the device that only looks at its queue, as the
    // pseudo-terminal's observer does on Linux (wine does not hold a
    // device's sharing to the open that shares nothing).
    observer_ = CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(observer_, INVALID_HANDLE_VALUE) << "a look at " << port << ": E" << GetLastError();
    ASSERT_TRUE(runtime::WinsockReady());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::atoi(relay.c_str())));
    SetPeer(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(connect(peer_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "the relay at 127.0.0.1:" << relay << ": E" << WSAGetLastError();
  }

  std::size_t Unread() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(observer_, &errors, &status) ? status.cbInQue : 0;
  }
  bool HungUp() {
    DWORD errors = 0;
    COMSTAT status{};
    return !ClearCommError(observer_, &errors, &status);
  }
  void AwaitHangUp() {
    const Instant giveUp = Now() + kRigPatience;
    while (!HungUp() && Now() < giveUp) Sleep(1);
    EXPECT_TRUE(HungUp()) << "the relay did not hang the line up";
  }

  HANDLE turn_ = nullptr;
  bool hasTurn_ = false;
  WindowsDevice device_;
  std::unique_ptr<Port> line_;
  HANDLE observer_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::vector<RigCase> SystemRigs() {
  return {{"Winsock", [] { return std::make_unique<WinsockRig>(); }}, {"ComPort", ComPortRig::Make}};
}

bool WatchFires(const LossWatch& watch, std::chrono::milliseconds patience) {
  if (watch.handles.empty()) return false;
  std::vector<HANDLE> handles;
  for (const std::intptr_t handle : watch.handles) handles.push_back(reinterpret_cast<HANDLE>(handle));
  const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                              static_cast<DWORD>(patience.count()));
  return waited < WAIT_OBJECT_0 + handles.size();
}

}  // namespace serial::contract
