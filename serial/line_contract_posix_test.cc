// One table of line behaviours, run against the in-memory line (the fake
// transport on its manual clock), a pseudo-terminal opened as a serial line,
// and a loopback TCP connection through the socket transport: the fake must
// behave like the real lines. Each rig plays the controller at the far end.
//
// The real rigs wait for state (bytes waiting at the line, a wait begun),
// never for time. Their reads that are meant to catch a split or late reply
// wait long (seconds), so that a busy machine cannot tear the case apart.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/host_link.h"
#include "serial/network/socket_transport.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/fake_transport_test_support.h"
#include "serial/testing/pipe_stop_test_support_posix.h"
#include "serial/testing/pseudo_terminal_test_support_posix.h"
#include "serial/tty/termios_device_posix.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

constexpr LineSettings kLink{9600, 'E', 8, 1};
constexpr std::size_t kReadBytes = 50;

/// A line and the controller at its far end.
class LineRig {
 public:
  virtual ~LineRig() = default;
  virtual Port& Line() = 0;
  /// The line's own clock.
  virtual Instant Now() = 0;
  /// The controller sends these bytes now.
  virtual void Send(const std::string& bytes) = 0;
  /// Returns once `count` bytes wait unread at the line.
  virtual void AwaitWaiting(std::size_t count) = 0;
  /// The controller sends `first` now and `second` once the line has taken
  /// `first` in (during the read that is meant to join them).
  virtual void SendSplit(const std::string& first, const std::string& second) = 0;
  /// The controller streams bytes without end (and without CR LF).
  virtual void Flood() = 0;
  /// The far end goes away.
  virtual void Vanish() = 0;
  /// The operator's stop comes once the line waits.
  virtual void StopWhenWaiting() = 0;
  /// What the line sent, once `count` bytes of it have come.
  virtual std::string Sent(std::size_t count) = 0;
  /// From now on the controller answers each request (its CR removed) with
  /// what `answer` gives, as soon as the request came (nothing: silence).
  virtual void AnswerWith(std::function<std::string(const std::string&)> answer) = 0;
  /// The requests answered so far.
  virtual std::vector<std::string> Answered() = 0;
};

/// Splits requests off the bytes the line sent and answers each.
class RequestBook {
 public:
  /// The answers to the requests complete in `bytes`.
  std::string Take(std::string_view bytes, const std::function<std::string(const std::string&)>& answer) {
    std::string replies;
    pending_.append(bytes);
    for (std::size_t cr = pending_.find('\r'); cr != std::string::npos; cr = pending_.find('\r')) {
      const std::string request = pending_.substr(0, cr);
      pending_.erase(0, cr + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      replies += answer(request);
    }
    return replies;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::string pending_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

class FakeRig : public LineRig {
 public:
  FakeRig() {
    auto owned = std::make_unique<FakeTransport>(clock_);
    wire_ = owned.get();
    line_ = std::make_unique<ReplyLine>(std::move(owned), wire_->Stop(), clock_);
  }
  Port& Line() override { return *line_; }
  Instant Now() override { return clock_.Now(); }
  void Send(const std::string& bytes) override { wire_->Arrive(bytes); }
  void AwaitWaiting(std::size_t) override {}
  void SendSplit(const std::string& first, const std::string& second) override {
    wire_->Arrive(first, clock_.Now() + 5ms);
    wire_->Arrive(second, clock_.Now() + 15ms);
  }
  void Flood() override { wire_->Flood(std::string(64, 'x'), clock_.Now(), 1ms); }
  void Vanish() override { wire_->Lose(); }
  void StopWhenWaiting() override { wire_->StopAt(clock_.Now() + 30ms); }
  std::string Sent(std::size_t) override { return wire_->Written(); }
  void AnswerWith(std::function<std::string(const std::string&)> answer) override {
    wire_->OnWrite([this, answer](std::string_view bytes) { wire_->Arrive(book_.Take(bytes, answer)); });
  }
  std::vector<std::string> Answered() override { return book_.Requests(); }

 private:
  RequestBook book_;
  ManualLineClock clock_;
  FakeTransport* wire_;
  std::unique_ptr<ReplyLine> line_;
};

/// Writes, on a thread of its own, whatever `write` is asked to until stopped.
class Streamer {
 public:
  void Start(std::function<void()> writeSome) {
    thread_ = std::thread([this, writeSome] {
      while (running_) writeSome();
    });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  ~Streamer() { Stop(); }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class PtyRig : public LineRig {
 public:
  PtyRig() {
    OpenOutcome outcome = device_.Open(pty_.SlavePath(), kLink, stop_);
    EXPECT_EQ(outcome.status, 0);
    line_ = std::move(outcome.port);
  }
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
    pty_.CloseMaster();
  }
  void StopWhenWaiting() override {
    helper_ = std::thread([this] {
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
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(client_, reinterpret_cast<sockaddr*>(&address), size);
    peer_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    pollfd connected{client_, POLLOUT, 0};
    poll(&connected, 1, 5000);
    line_ = std::make_unique<ReplyLine>(
        std::make_unique<SocketTransport>(std::make_unique<StreamSocket>(client_), false), stop_);
  }
  ~TcpRig() override {
    streamer_.Stop();
    if (helper_.joinable()) helper_.join();
    line_.reset();
    if (peer_ >= 0) close(peer_);
  }
  Port& Line() override { return *line_; }
  Instant Now() override { return std::chrono::steady_clock::now(); }
  void Send(const std::string& bytes) override {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void AwaitWaiting(std::size_t count) override {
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
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void AnswerWith(std::function<std::string(const std::string&)> answer) override {
    streamer_.Start([this, answer] {
      pollfd readable{peer_, POLLIN, 0};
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

struct RigCase {
  const char* name;
  std::function<std::unique_ptr<LineRig>()> make;
};

class LineBehaviour : public testing::TestWithParam<RigCase> {
 protected:
  void SetUp() override { rig_ = GetParam().make(); }
  void TearDown() override { rig_.reset(); }

  Millis Since(Instant start) { return std::chrono::duration_cast<Millis>(rig_->Now() - start); }
  Port& Line() { return rig_->Line(); }

  std::unique_ptr<LineRig> rig_;
};

TEST_P(LineBehaviour, ARequestGoesOutUnchangedAndItsReplyEndsTheReadAtCrLf) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  EXPECT_EQ(rig_->Sent(7), "RD DM6\r");
  rig_->Send("02000\r\n");
  EXPECT_EQ(Line().Read(kReadBytes, 10s), "02000\r\n");
}

// A byte the receiver marked with a parity error reads as NUL: the line hands
// it on where it stood, for the link to see the reply was garbled.
TEST_P(LineBehaviour, AByteMarkedWithAParityErrorComesThroughWhereItStood) {
  const std::string marked("1\0\r\n", 4);
  ASSERT_TRUE(Line().Write("RD 6902\r"));
  rig_->Send(marked);
  EXPECT_EQ(Line().Read(kReadBytes, 10s), marked);
}

TEST_P(LineBehaviour, ALateReplyIsLetInAndDroppedBeforeTheNextRequest) {
  ASSERT_TRUE(Line().Write("RD 1915\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send("1\r\n");  // after the read gave up
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(3));
  Line().Purge();
  EXPECT_EQ(Line().DroppedBytes(), 3u);
  ASSERT_TRUE(Line().Write("RD 1916\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "") << "the late answer to the earlier request";
}

TEST_P(LineBehaviour, ACompleteLateReplyIsHandedBackBetweenAttempts) {
  ASSERT_TRUE(Line().Write("WR DM50 52\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send("OK\r\n");
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(4));
  EXPECT_EQ(Line().DropStray(), "OK\r\n");
  EXPECT_EQ(Line().DroppedBytes(), 0u);
}

// Between two attempts of a write, what came after its read is handed back
// as it came, damaged or not: the link decides whether the write was answered.
TEST_P(LineBehaviour, WhatCameAfterAWritesReadIsHandedBackAsItCame) {
  const std::string damaged("OK\r\0\n", 5);
  ASSERT_TRUE(Line().Write("WR DM50 52\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send(damaged);
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(damaged.size()));
  EXPECT_EQ(Line().AwaitLateReply(), damaged);
  EXPECT_EQ(Line().DroppedBytes(), 0u);
  // Nothing owed and nothing come: nothing, at once.
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().AwaitLateReply(), "");
  EXPECT_LT(Since(start), 2s);
}

TEST_P(LineBehaviour, ASplitReplyIsJoinedIntoOneRead) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  rig_->SendSplit("02", "000\r\n");
  EXPECT_EQ(Line().Read(kReadBytes, 5s), "02000\r\n");
}

TEST_P(LineBehaviour, SilenceEndsTheReadAfterItsTimeOutAndTheGrace) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().Read(kReadBytes, 55ms), "");
  EXPECT_GE(Since(start), 55ms + kReplyGrace);
  EXPECT_EQ(Line().LostAt(), std::nullopt);
}

TEST_P(LineBehaviour, AFloodFillsAReadAndTheDrainBeforeTheNextRequestIsBounded) {
  rig_->Flood();
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 55ms), std::string(kReadBytes, 'x'));
  const Instant start = rig_->Now();
  Line().Purge();
  // The drain ends at its longest, whatever keeps coming (a busy machine may
  // add to the real lines' figure, never seconds).
  EXPECT_LT(Since(start), kLongestDrain + 2s);
  EXPECT_EQ(Line().DropStray(), "");
}

TEST_P(LineBehaviour, ALostDeviceIsNotedAndReadsLikeASilentLine) {
  ASSERT_TRUE(Line().Write("CR\r"));
  rig_->Vanish();
  Line().Purge();
  Line().Write("CR\r");
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().Read(kReadBytes, 55ms), "");
  EXPECT_GE(Since(start), 55ms + kReplyGrace);
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  EXPECT_TRUE(Line().LostAt().has_value());
  EXPECT_FALSE(Line().Write("CQ\r"));
}

/// True once one of the line's watch handles reports its hang-up or error
/// (asked for nothing else), within `patience`.
bool WatchFires(const LossWatch& watch, std::chrono::milliseconds patience) {
  std::vector<pollfd> fds;
  for (const std::intptr_t fd : watch.handles) fds.push_back({static_cast<int>(fd), POLLRDHUP, 0});
  return !fds.empty() && poll(fds.data(), fds.size(), static_cast<int>(patience.count())) > 0;
}

// While nothing reads the line (the menu waits for a key) its loss is still
// seen: the real lines give a handle that fires on a hang-up or a closed
// connection, never for data, and a look finds the loss without taking a byte.
TEST_P(LineBehaviour, ALossIsSeenWithoutAReadAndBytesThatCameAreLeftAlone) {
  ASSERT_TRUE(Line().Write("RD 1915\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send("1\r\n");  // a late reply, while nobody reads
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(3));
  const LossWatch watch = Line().WatchForLoss();
  EXPECT_TRUE(!watch.handles.empty() || watch.lookEvery) << "the line can be watched";
  EXPECT_FALSE(WatchFires(watch, 0ms)) << "data does not wake the watch";
  EXPECT_FALSE(Line().LookForLoss());
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(3));  // the late reply stays where it was
  rig_->Vanish();
  if (!watch.handles.empty()) EXPECT_TRUE(WatchFires(watch, 5000ms));
  EXPECT_TRUE(Line().LookForLoss());
  EXPECT_TRUE(Line().LostAt().has_value());
  EXPECT_TRUE(Line().WatchForLoss().handles.empty()) << "nothing to watch once lost";
  EXPECT_FALSE(Line().Write("CQ\r"));
}

TEST_P(LineBehaviour, TheStopEndsAWaitAtOnce) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  rig_->StopWhenWaiting();
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().Read(kReadBytes, 20s), "");
  EXPECT_LT(Since(start), 10s) << "a read of 20 s";
  // The drain owed to it ends at once too.
  const Instant drain = rig_->Now();
  Line().Purge();
  EXPECT_LT(Since(drain), 10s);
}

/// The rig's line, lent to a port table as the device behind every port.
class LentLine : public Device {
 public:
  explicit LentLine(Port& line) : line_(line) {}

 protected:
  OpenOutcome OpenLine(const std::string&, const LineSettings&, OperatorStop&) override {
    return OpenOutcome{std::make_unique<Handle>(line_), 0};
  }

 private:
  class Handle : public Port {
   public:
    explicit Handle(Port& line) : line_(line) {}
    void Purge() override { line_.Purge(); }
    std::string DropStray() override { return line_.DropStray(); }
    std::string AwaitLateReply() override { return line_.AwaitLateReply(); }
    bool Write(std::string_view bytes) override { return line_.Write(bytes); }
    std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override {
      return line_.Read(maxBytes, timeout);
    }
    std::size_t DroppedBytes() const override { return line_.DroppedBytes(); }
    std::optional<std::chrono::system_clock::time_point> LostAt() const override { return line_.LostAt(); }

   private:
    Port& line_;
  };
  Port& line_;
};

// The link's transaction over the line: a write whose answer came back
// damaged (a byte that failed its parity check, in the text or in the end
// bytes) was carried out by the controller, and goes out once.
TEST_P(LineBehaviour, AWriteWhoseAnswerCameDamagedGoesOutOnce) {
  const std::string damaged[] = {std::string("\0K\r\n", 4), std::string("OK\r\0\n", 5)};
  // A relative turn step, a relay set and an absolute lift target.
  const std::string writes[] = {"WR DM50 52", "ST 1701", "WR DM6 2000"};
  std::mutex mutex;
  std::string damageNext;
  rig_->AnswerWith([&](const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex);
    if (request == "RD 1915") return std::string("1\r\n");
    return std::exchange(damageNext, std::string("OK\r\n"));
  });
  LentLine device(Line());
  PortTable ports(device);
  hostlink::HostLink link(ports, NoOperatorStop());
  ASSERT_EQ(link.OpenLink(1), 0);
  std::vector<std::string> expected;
  for (const std::string& answer : damaged) {
    for (const std::string& write : writes) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        damageNext = answer;
      }
      EXPECT_NE(link.SendCommand(write), "") << write;
      // Answered once it came, after every request before it.
      EXPECT_EQ(link.ReadRelay(1915), "1");
      expected.insert(expected.end(), {write, "RD 1915"});
    }
  }
  EXPECT_EQ(rig_->Answered(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineBehaviour,
                         testing::Values(RigCase{"InMemory", [] { return std::make_unique<FakeRig>(); }},
                                         RigCase{"PseudoTerminal", [] { return std::make_unique<PtyRig>(); }},
                                         RigCase{"LoopbackTcp", [] { return std::make_unique<TcpRig>(); }}),
                         [](const testing::TestParamInfo<RigCase>& rig) { return std::string(rig.param.name); });

}  // namespace
}  // namespace serial
