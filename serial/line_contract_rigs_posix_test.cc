// The real lines of the table on POSIX systems: a pseudo-terminal opened as
// a serial line, and a loopback TCP connection through the socket transport.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "serial/line_contract_test.h"
#include "serial/network/socket_transport.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/pipe_stop_test_support_posix.h"
#include "serial/testing/pseudo_terminal_test_support_posix.h"
#include "serial/tty/termios_device_posix.h"

namespace serial::contract {
namespace {

// Supplies the POSIX rigs for the shared line-behaviour table, each building a real line and
// playing the controller at its far end. PtyRig opens the pseudo-terminal's slave through the
// termios device and drives the master side, while TcpRig hands one end of a loopback connection
// to a ReplyLine over the socket transport and keeps the accepted end as its peer. Both rigs run
// repeating work on a Streamer and one-shot work on a helper thread that capture this, so their
// destructors stop and join these before the line or peer goes. SystemRigs lists the two rigs, and
// WatchFires polls a line's loss handles for a hang-up.
class PtyRig : public LineRig {
 public:
  PtyRig() {
    // The same stop_ is handed to the device and pressed by StopWhenWaiting, so the press reaches
    // this line's waits; a failed open records a failure without ending the test.
    OpenOutcome outcome = device_.Open(pty_.SlavePath(), kLink, stop_);
    EXPECT_EQ(outcome.status, 0);
    line_ = std::move(outcome.port);
  }
  // Threads go first because their lambdas touch pty_ and stop_; the responder is then dropped
  // while pty_ is still alive.
  ~PtyRig() override {
    streamer_.Stop();
    if (helper_.joinable()) helper_.join();
    responder_.reset();
  }
  Port& Line() override { return *line_; }
  Instant Now() override { return std::chrono::steady_clock::now(); }
  void Send(const std::string& bytes) override { pty_.WriteMaster(bytes); }
  void AwaitWaiting(std::size_t count) override { ASSERT_TRUE(pty_.AwaitSlavePending(static_cast<int>(count))); }
  void SendSplit(const std::string& first, const std::string& second) override {
    pty_.WriteMaster(first);
    AwaitWaiting(first.size());
    // The helper waits until the slave's pending count drops to zero, meaning a read took the
    // first part, so the reply reaches the read in two pieces.
    helper_ = std::thread([this, second] {
      while (pty_.SlavePending() > 0) std::this_thread::sleep_for(1ms);  // until the read took it
      pty_.WriteMaster(second);
    });
  }
  void Flood() override {
    streamer_.Start([this] {
      // Never more than the pty holds, so the writer cannot block; the pause
      // only paces the stream.
      if (pty_.SlavePending() < 1024) pty_.WriteMaster(std::string(64, 'x'));
      std::this_thread::sleep_for(1ms);
    });
  }
  void Vanish() override {
    streamer_.Stop();
    // Closing the master is what the slave side sees as a hang-up.
    pty_.CloseMaster();
  }
  void StopWhenWaiting() override {
    helper_ = std::thread([this] {
      // Pressing only after the stop is watched makes the press end a wait in progress rather than
      // come before it.
      stop_.AwaitWatched();
      stop_.Press();
    });
  }
  std::string Sent(std::size_t count) override {
    return pty_.ReadMaster([count](const std::string& got) { return got.size() >= count; });
  }
  void AnswerWith(std::function<std::string(const std::string&)> answer) override {
    responder_ = std::make_unique<Responder>(pty_, [answer](const std::string& request) { return answer(request); });
  }
  std::vector<std::string> Answered() override { return responder_ ? responder_->Requests() : std::vector<std::string>{}; }

 private:
  PseudoTerminal pty_;
  std::unique_ptr<Responder> responder_;
  PipeStop stop_;
  TermiosDevice device_;
  std::unique_ptr<Port> line_;
  Streamer streamer_;
  std::thread helper_;
};

class TcpRig : public LineRig {
 public:
  TcpRig() {
    // sin_port is zero from value-initialisation, so bind picks a free port, which getsockname
    // writes back into address for connect.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    // The client is non-blocking, so connect may return before the handshake; accept completes it
    // and poll then allows up to 5 s for writability.
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(client_, reinterpret_cast<sockaddr*>(&address), size);
    peer_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    pollfd connected{client_, POLLOUT, 0};
    poll(&connected, 1, 5000);
    // client_ passes into StreamSocket and so belongs to the line; the rig closes only peer_.
    line_ = std::make_unique<ReplyLine>(
        std::make_unique<SocketTransport>(std::make_unique<StreamSocket>(client_), false), stop_);
  }
  ~TcpRig() override {
    streamer_.Stop();
    if (helper_.joinable()) helper_.join();
    // The line is reset before peer_ is closed, and only after the threads that use both have
    // ended.
    line_.reset();
    if (peer_ >= 0) close(peer_);
  }
  Port& Line() override { return *line_; }
  Instant Now() override { return std::chrono::steady_clock::now(); }
  void Send(const std::string& bytes) override {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void AwaitWaiting(std::size_t count) override {
    // Each pass polls for at most 1 ms, and there are at most 5000 passes, so a wait for bytes
    // that never come ends after about five seconds.
    for (int waited = 0; Unread() < count && waited < 5000; ++waited) {
      pollfd readable{client_, POLLIN, 0};
      poll(&readable, 1, 1);
    }
    ASSERT_GE(Unread(), count);
  }
  void SendSplit(const std::string& first, const std::string& second) override {
    Send(first);
    AwaitWaiting(first.size());
    helper_ = std::thread([this, second] {
      while (Unread() != 0) std::this_thread::sleep_for(1ms);  // until the read took it
      send(peer_, second.data(), second.size(), MSG_NOSIGNAL);
    });
  }
  void Flood() override {
    // With a non-blocking peer, a full send buffer makes send fail, and the streamer then waits up
    // to 10 ms for room instead of blocking.
    fcntl(peer_, F_SETFL, O_NONBLOCK);
    streamer_.Start([this] {
      const std::string chunk(4096, 'x');
      if (send(peer_, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
        pollfd writable{peer_, POLLOUT, 0};
        poll(&writable, 1, 10);
      }
    });
  }
  void Vanish() override {
    streamer_.Stop();
    close(peer_);
    // Setting -1 keeps the destructor from closing the socket a second time.
    peer_ = -1;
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
      const ssize_t n = recv(peer_, buffer, sizeof buffer, 0);
      // End of stream or an error ends the loop, so fewer than count bytes may come back.
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void AnswerWith(std::function<std::string(const std::string&)> answer) override {
    streamer_.Start([this, answer] {
      pollfd readable{peer_, POLLIN, 0};
      // Giving up after 10 ms without data keeps each turn of the streamer short.
      if (poll(&readable, 1, 10) <= 0) return;
      char buffer[256];
      const ssize_t n = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      const std::string replies = book_.Take(std::string_view(buffer, static_cast<std::size_t>(n)), answer);
      if (!replies.empty()) send(peer_, replies.data(), replies.size(), MSG_NOSIGNAL);
    });
  }
  std::vector<std::string> Answered() override { return book_.Requests(); }

 private:
  std::size_t Unread() const {
    int bytes = 0;
    // A failed FIONREAD counts as nothing unread.
    return ioctl(client_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
  }

  int client_ = -1;  // owned by the line
  int peer_ = -1;
  RequestBook book_;
  PipeStop stop_;
  std::unique_ptr<Port> line_;
  Streamer streamer_;
  std::thread helper_;
};

}  // namespace

std::vector<RigCase> SystemRigs() {
  return {{"PseudoTerminal", [] { return std::make_unique<PtyRig>(); }},
          {"LoopbackTcp", [] { return std::make_unique<TcpRig>(); }}};
}

bool WatchFires(const LossWatch& watch, std::chrono::milliseconds patience) {
  std::vector<pollfd> fds;
  // POLLRDHUP asks for a peer hang-up rather than data.
  for (const std::intptr_t fd : watch.handles) fds.push_back({static_cast<int>(fd), POLLRDHUP, 0});
  // An empty watch returns false at once instead of sleeping through patience with no descriptors.
  return !fds.empty() && poll(fds.data(), fds.size(), static_cast<int>(patience.count())) > 0;
}

}  // namespace serial::contract
