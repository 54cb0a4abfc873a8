// The real lines of the table on Windows (run under wine): a loopback TCP
// connection through Winsock and the socket transport.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "runtime/winsock_windows.h"
#include "serial/line_contract_test.h"
#include "serial/network/socket_io.h"
#include "serial/network/socket_transport.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/event_stop_test_support_windows.h"

namespace serial::contract {
namespace {

class WinsockRig : public LineRig {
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
    peer_ = accept(listener, nullptr, nullptr);
    closesocket(listener);
    u_long nonBlocking = 1;
    ioctlsocket(client_, FIONBIO, &nonBlocking);
    line_ = std::make_unique<ReplyLine>(
        std::make_unique<SocketTransport>(std::make_unique<StreamSocket>(static_cast<std::intptr_t>(client_)), false),
        stop_);
  }
  ~WinsockRig() override {
    streamer_.Stop();
    if (helper_.joinable()) helper_.join();
    line_.reset();
    if (peer_ != INVALID_SOCKET) closesocket(peer_);
  }
  Port& Line() override { return *line_; }
  Instant Now() override { return std::chrono::steady_clock::now(); }
  void Send(const std::string& bytes) override {
    ASSERT_EQ(send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
  }
  void AwaitWaiting(std::size_t count) override {
    for (int waited = 0; Unread() < count && waited < 5000; ++waited) {
      WSAPOLLFD readable{client_, POLLRDNORM, 0};
      WSAPoll(&readable, 1, 1);
    }
    ASSERT_GE(Unread(), count);
  }
  void SendSplit(const std::string& first, const std::string& second) override {
    Send(first);
    AwaitWaiting(first.size());
    helper_ = std::thread([this, second] {
      while (Unread() != 0) std::this_thread::sleep_for(1ms);  // until the read took it
      send(peer_, second.data(), static_cast<int>(second.size()), 0);
    });
  }
  void Flood() override {
    u_long nonBlocking = 1;
    ioctlsocket(peer_, FIONBIO, &nonBlocking);
    streamer_.Start([this] {
      const std::string chunk(4096, 'x');
      if (send(peer_, chunk.data(), static_cast<int>(chunk.size()), 0) < 0) {
        WSAPOLLFD writable{peer_, POLLWRNORM, 0};
        WSAPoll(&writable, 1, 10);
      }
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

 private:
  std::size_t Unread() const {
    u_long bytes = 0;
    return ioctlsocket(client_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
  }

  SOCKET client_ = INVALID_SOCKET;  // owned by the line
  SOCKET peer_ = INVALID_SOCKET;
  RequestBook book_;
  EventStop stop_;
  std::unique_ptr<Port> line_;
  Streamer streamer_;
  std::thread helper_;
};

}  // namespace

std::vector<RigCase> SystemRigs() { return {{"Winsock", [] { return std::make_unique<WinsockRig>(); }}}; }

bool WatchFires(const LossWatch& watch, std::chrono::milliseconds patience) {
  if (watch.handles.empty()) return false;
  std::vector<HANDLE> handles;
  for (const std::intptr_t handle : watch.handles) handles.push_back(reinterpret_cast<HANDLE>(handle));
  const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                              static_cast<DWORD>(patience.count()));
  return waited < WAIT_OBJECT_0 + handles.size();
}

}  // namespace serial::contract
