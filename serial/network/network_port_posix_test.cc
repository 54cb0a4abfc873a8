/*
 * Exercises the network line on POSIX. The first half puts a SocketTransport and ReplyLine on one
 * end of a socket pair and scripts the server on the other, covering negotiation, reads, writes,
 * purges and a lost connection. The second half opens through NetworkDevice against loopback
 * listeners that refuse, stay silent, never accept, flood or close, and against a resolver that
 * never answers. Most tests bound their elapsed time from both sides.
 */
#include "serial/network/network_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "serial/network/socket_transport.h"
#include "serial/policy/reply_line.h"
#include "serial/testing/elapsed_test_support.h"
#include "serial/testing/pipe_stop_test_support_posix.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using SteadyClock = std::chrono::steady_clock;

constexpr LineSettings kLink{9600, 'E', 8, 1};

// Each value is cast to a char, so bytes up to 0xFF can be written as plain numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Cmd builds a three-byte telnet command. Answer wraps values in a com port subnegotiation between
// IAC SB and IAC SE.
std::string Cmd(int verb, int option) { return Bytes({kIac, verb, option}); }
std::string Answer(std::initializer_list<int> values) {
  return Bytes({kIac, kSb, kComPort}) + Bytes(values) + Bytes({kIac, kSe});
}

Instant In(std::chrono::milliseconds wait) { return SteadyClock::now() + wait; }

/// The open's status for what a step of it gave.
int Status(std::optional<NetworkFault> fault) { return fault ? FaultCode(*fault) : 0; }

/// A line over one end of a socket pair, the transport kept at hand.
struct PairedLine {
  // The transport pointer is taken before ownership moves into the ReplyLine, and it is valid only
  // while line lives. NoOperatorStop leaves reads to end only at their time-outs.
  PairedLine(int fd, std::chrono::milliseconds latency, bool telnet) {
    auto owned = std::make_unique<SocketTransport>(std::make_unique<StreamSocket>(fd), telnet);
    transport = owned.get();
    line = std::make_unique<ReplyLine>(std::move(owned), NoOperatorStop(), SystemLineClock(), latency);
  }
  SocketTransport* transport;
  std::unique_ptr<ReplyLine> line;
};

// A server that answers every setting the way one with a real port behind it does.
const std::string kAllAnswered = Cmd(kDo, kBinary) + Cmd(kWill, kBinary) + Cmd(kDo, kSuppressGoAhead) +
                                 Cmd(kWill, kSuppressGoAhead) + Cmd(kDo, kComPort) +
                                 Answer({101, 0, 0, 0x25, 0x80}) + Answer({102, 8}) + Answer({103, 3}) +
                                 Answer({104, 1}) + Answer({105, 1}) + Answer({105, 9}) + Answer({105, 12}) +
                                 Answer({112, 3});
// One with a pseudo-terminal behind it: the modem lines go unanswered.
const std::string kModemLinesUnanswered = Cmd(kDo, kBinary) + Cmd(kWill, kBinary) + Cmd(kDo, kComPort) +
                                          Answer({107, 0}) + Answer({101, 0, 0, 0x25, 0x80}) + Answer({102, 8}) +
                                          Answer({103, 3}) + Answer({104, 1}) + Answer({105, 1}) + Answer({112, 3});

/// The port on one end of a socket pair, a scripted server on the other: the
/// server's bytes are written before the port asks for them.
class ScriptedServer : public testing::Test {
 protected:
  // The pair is non-blocking so that Sent returns once nothing is left instead of hanging. The
  // port's end becomes a telnet line with latency_.
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    server_ = ends[1];
    paired_ = std::make_unique<PairedLine>(ends[0], latency_, true);
    port_ = paired_->line.get();
    transport_ = paired_->transport;
  }
  // The port goes first, closing its end. server_ is -1 when a test has already closed it, so it
  // is never closed twice.
  void TearDown() override {
    paired_.reset();
    if (server_ >= 0) close(server_);
  }

  // A partial write on the non-blocking socket fails the test rather than leaving a script half
  // sent.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(server_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  /// Everything the port has sent so far.
  std::string Sent() {
    // The loop ends on 0 once the port's end is closed, or on -1 once the socket is empty.
    std::string got;
    char buffer[512];
    ssize_t n;
    while ((n = read(server_, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }

  // Runs a full negotiation, then drains what the port sent, so later Sent calls see only what the
  // test's own steps cause.
  void Negotiated() {
    Send(kAllAnswered);
    ASSERT_EQ(Status(transport_->Negotiate(kLink, In(2s), In(2s), NoOperatorStop())), 0);
    Sent();
  }

  // Reads wait their time-out plus this, and the timing checks add it to their least durations.
  std::chrono::milliseconds latency_{30};
  std::unique_ptr<PairedLine> paired_;
  ReplyLine* port_ = nullptr;
  SocketTransport* transport_ = nullptr;
  int server_ = -1;
};

// The port's bytes must come in this order: the telnet start, the line settings, then the purge.
TEST_F(ScriptedServer, NegotiationOffersOptionsThenSetsTheLineAndPurges) {
  Send(kAllAnswered);
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(2s), In(2s), NoOperatorStop())), 0);
  TelnetCodec expected;
  EXPECT_EQ(Sent(), expected.Start(true) + TelnetCodec::LineSettingsCommands(kLink) + TelnetCodec::PurgeCommand());
}

// The modem lines go unanswered, yet the open must succeed well inside its 10 s deadlines rather
// than waiting them out.
TEST_F(ScriptedServer, UnansweredModemLinesAreToleratedWithoutWaitingOnceThePurgeIsAnswered) {
  Send(kModemLinesUnanswered);
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(10s), In(10s), NoOperatorStop())), 0);
  EXPECT_LT(Since(start), 5s);
}

// closeAfter closes the server end once the script is sent. status is the expected Status, where 0
// means success.
struct UnfinishedCase {
  const char* name;
  std::string script;
  bool closeAfter;
  int status;
};

class UnfinishedNegotiation : public ScriptedServer, public testing::WithParamInterface<UnfinishedCase> {};

// Closing sets server_ to -1 so TearDown skips it. The 5 s bound leaves slack over the 200 ms
// deadlines.
TEST_P(UnfinishedNegotiation, EndsWithItsCodeAfterABoundedWait) {
  Send(GetParam().script);
  if (GetParam().closeAfter) {
    close(server_);
    server_ = -1;
  }
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(200ms), In(200ms), NoOperatorStop())), GetParam().status);
  EXPECT_LT(Since(start), 5s);
}

// Silence, or only other options, times out. A refused com port option gives EPROTONOSUPPORT and a
// close gives ECONNRESET, while settings that are never answered still succeed. Each case's name
// becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfinishedNegotiation,
    testing::Values(UnfinishedCase{"NeverAnswers", "", false, ETIMEDOUT},
                    UnfinishedCase{"OnlyOtherOptions", Cmd(kDo, kBinary) + Cmd(kWill, 1), false, ETIMEDOUT},
                    UnfinishedCase{"RefusesTheComPortOption", Cmd(kDont, kComPort), false, EPROTONOSUPPORT},
                    UnfinishedCase{"ClosesAtOnce", "", true, ECONNRESET},
                    UnfinishedCase{"ClosesAfterAccepting", Cmd(kDo, kComPort), true, ECONNRESET},
                    // Answers that never come count as taken; a purge that is never answered only costs the wait.
                    UnfinishedCase{"NeverAnswersTheSettings", Cmd(kDo, kComPort), false, 0},
                    UnfinishedCase{"AnswersAnotherBaudRate",
                                   Cmd(kDo, kComPort) + Answer({101, 0, 0, 0x12, 0xC0}) + Answer({112, 3}), false,
                                   EINVAL}),
    [](const testing::TestParamInfo<UnfinishedCase>& param) { return std::string(param.param.name); });

// The doubled 0xFF reads as one byte and the com port answer is dropped from the data. The read
// stops at CR LF with "XY" still buffered, and the purge drops it. The last read therefore gets
// nothing and lasts at least 20 ms plus latency_, which is 50 ms.
TEST_F(ScriptedServer, ReadDecodesTelnetAndEndsAtCrLfWhatComesBehindIsPurged) {
  ASSERT_NO_FATAL_FAILURE(Negotiated());
  Send(Bytes({'C', 0xFF, 0xFF}) + Answer({107, 0x30}) + Bytes({'\r', '\n', 'X', 'Y'}));
  EXPECT_EQ(port_->Read(50, 500ms), Bytes({'C', 0xFF, '\r', '\n'}));
  port_->Purge();
  EXPECT_EQ(Sent(), TelnetCodec::PurgeCommand());
  const auto start = SteadyClock::now();
  EXPECT_EQ(port_->Read(50, 20ms), "");
  EXPECT_GE(Since(start), 20ms + latency_);
}

// The server asks for option 24 before its data. The port refuses with WONT while reading, and the
// read ends after the 4 bytes asked for.
TEST_F(ScriptedServer, ReadStopsAtMaxBytesAndAnswersServerRequestsWhileWaiting) {
  ASSERT_NO_FATAL_FAILURE(Negotiated());
  Send(Cmd(kDo, 24) + "0123456789");
  EXPECT_EQ(port_->Read(4, 500ms), "0123");
  EXPECT_EQ(Sent(), Cmd(kWont, 24));
}

// Only the 0xFF is doubled; the CR goes out unchanged.
TEST_F(ScriptedServer, WritesDoubleIac) {
  ASSERT_NO_FATAL_FAILURE(Negotiated());
  EXPECT_TRUE(port_->Write(Bytes({'W', 0xFF, '\r'})));
  EXPECT_EQ(Sent(), Bytes({'W', 0xFF, 0xFF, '\r'}));
}

// The first read returns the "C" that came in time. The rest of that reply arrives before the
// purge and is dropped, so the next read sees only the OK line.
TEST_F(ScriptedServer, ALateReplyIsDroppedByThePurgeBeforeTheNextRequest) {
  ASSERT_NO_FATAL_FAILURE(Negotiated());
  Send("C");  // the start of a reply, the rest too late for this read
  EXPECT_EQ(port_->Read(50, 10ms), "C");
  Send("C\r\n");
  port_->Purge();
  Send("OK\r\n");
  EXPECT_EQ(port_->Read(50, 500ms), "OK\r\n");
}

// Each of the three reads on the closed connection waits its full 50 ms plus latency_, 240 ms in
// all, on under 50 ms of CPU, so the waits sleep rather than spin. The loss then shows on both
// transport and port, and writes are refused.
TEST_F(ScriptedServer, ALostConnectionReadsEmptyAfterTheFullTimeOutWithoutSpinningAndRefusesWrites) {
  ASSERT_NO_FATAL_FAILURE(Negotiated());
  close(server_);
  server_ = -1;
  const double cpuBefore = ThreadCpuMs();
  const auto start = SteadyClock::now();
  for (int i = 0; i < 3; ++i) {
    port_->Purge();
    EXPECT_EQ(port_->Read(50, 50ms), "");
  }
  EXPECT_GE(Since(start), 3 * (50ms + latency_));
  EXPECT_LT(ThreadCpuMs() - cpuBefore, 50.0);
  EXPECT_TRUE(transport_->ConnectionLost());
  EXPECT_TRUE(port_->LostAt().has_value());
  EXPECT_FALSE(port_->Write("CR\r"));
}

// With telnet off, 0xFF, NUL and CR pass both ways unchanged. The read returns all eight bytes,
// and the peer gets back exactly what was written.
TEST(RawPort, BytesPassUnchanged) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  PairedLine paired(ends[0], 0ms, false);
  ReplyLine& port = *paired.line;
  const std::string all = Bytes({'A', 0xFF, 0xFF, 0xFB, '\r', 0, '\r', '\n'});
  ASSERT_EQ(write(ends[1], all.data(), all.size()), static_cast<ssize_t>(all.size()));
  EXPECT_EQ(port.Read(50, 500ms), all);
  port.Purge();
  EXPECT_TRUE(port.Write(all));
  char buffer[64];
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(read(ends[1], buffer, sizeof buffer))), all);
  close(ends[1]);
}

// A silent peer lets StaysOpen end with no fault at its 20 ms. After a notice and a close, the
// close ends the second wait with ECONNRESET, long before its 10 s deadline.
TEST(RawPort, AServerThatTurnsTheUserAwayDoesNotStayOpen) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  PairedLine paired(ends[0], 0ms, false);
  EXPECT_EQ(Status(paired.transport->StaysOpen(In(20ms), NoOperatorStop())), 0);
  const std::string notice = "Port's device already in use\r\n";
  ASSERT_EQ(write(ends[1], notice.data(), notice.size()), static_cast<ssize_t>(notice.size()));
  close(ends[1]);
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(paired.transport->StaysOpen(In(10s), NoOperatorStop())), ECONNRESET);
  EXPECT_LT(Since(start), 5s);
}

// --- Opening over TCP on this machine -------------------------------------------

/// A listening socket on 127.0.0.1 that never accepts: connections complete
/// in its backlog and then hear nothing.
class Listener {
 public:
  // Binding port 0 on the loopback lets the system pick a free port, which getsockname reads back.
  // Without listen, the bound port refuses connections.
  explicit Listener(bool listening = true, int backlog = 4) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listening) listen(fd_, backlog);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  std::string Url(const std::string& scheme, int latencyMs = 20) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "?latency=" + std::to_string(latencyMs);
  }
  /// Connects to it and leaves the connection in its queue.
  int Occupy() {
    // Its connection waits unaccepted in the queue. With a backlog of 0, that queue is then full.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), size);
    return fd;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

const NetworkDevice::Waits kShortWaits{2000ms, 200ms, 200ms};

// Both schemes fail at the connect, before any protocol step, so each gives the connect's own
// ECONNREFUSED and no port.
TEST(NetworkDevice, ARefusedConnectionFailsWithItsErrno) {
  Listener bound(false);  // bound but not listening: the port is taken and refuses
  NetworkDevice device(kShortWaits);
  for (const char* scheme : {"rfc2217", "tcp"}) {
    OpenOutcome outcome = device.Open(bound.Url(scheme), kLink);
    EXPECT_EQ(outcome.port, nullptr);
    EXPECT_EQ(outcome.status, ECONNREFUSED);
  }
}

// The connection completes in the backlog, but no telnet bytes ever come. The negotiation
// therefore ends at the 200 ms answer wait plus the 20 ms latency, with ETIMEDOUT.
TEST(NetworkDevice, AServerThatNeverAnswersTheNegotiationFailsAfterABoundedWait) {
  Listener silent;
  NetworkDevice device(kShortWaits);
  const auto start = SteadyClock::now();
  OpenOutcome outcome = device.Open(silent.Url("rfc2217"), kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, ETIMEDOUT);
  EXPECT_GE(Since(start), 200ms);
}

// A missing port and a port above 65535 fail to parse and give EINVAL. The .invalid domain is
// reserved and never resolves, so that host gives ENXIO.
TEST(NetworkDevice, MalformedAddressesAndUnknownHostsFail) {
  NetworkDevice device(kShortWaits);
  EXPECT_EQ(device.Open("rfc2217://127.0.0.1", kLink).status, EINVAL);
  EXPECT_EQ(device.Open("tcp://127.0.0.1:99999", kLink).status, EINVAL);
  OpenOutcome unknown = device.Open("tcp://no-such-host.invalid:2217", kLink);
  EXPECT_EQ(unknown.port, nullptr);
  EXPECT_EQ(unknown.status, ENXIO);
}

// The raw open waits the largest of the 20 ms latency, the 100 ms refusal wait and four connect
// times, hears nothing, and opens with status 0; the connection is accepted only afterwards. A
// zero linger makes the close send a reset. After it, a read waits 55 ms plus 20 ms, writes fail,
// and LossNotice names the host:port and the time.
TEST(NetworkDevice, ARawConnectionCarriesBytesUntilItIsResetThenReadsWaitAndWritesFail) {
  Listener server;
  NetworkDevice device(kShortWaits);
  OpenOutcome outcome = device.Open(server.Url("tcp"), kLink);
  ASSERT_NE(outcome.port, nullptr) << outcome.status;
  EXPECT_EQ(outcome.status, 0);
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "CC\r\n", 4), 4);
  EXPECT_EQ(outcome.port->Read(50, 500ms), "CC\r\n");
  EXPECT_EQ(device.LossNotice(), "");

  const linger reset{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(peer);
  const auto start = SteadyClock::now();
  outcome.port->Purge();
  EXPECT_EQ(outcome.port->Read(50, 55ms), "");
  EXPECT_GE(Since(start), 55ms + 20ms);
  EXPECT_FALSE(outcome.port->Write("CQ\r"));
  // After the session the operator learns which connection went, and when.
  EXPECT_THAT(device.LossNotice(),
              testing::MatchesRegex("The connection to the serial server 127\\.0\\.0\\.1:[0-9]+ was lost at "
                                    "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\."));
}


// --- Deadlines and the operator's stop under a hostile or silent server -----

/// Sends `chunk` on `fd` again and again, as fast as it is taken, until destroyed.
class Flooder {
 public:
  // Sends are non-blocking: on a full buffer the thread polls up to 10 ms for room, and any other
  // send error ends it. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. running_ is
  // declared before thread_, so it is set before the thread reads it.
  Flooder(int fd, std::string chunk) : thread_([this, fd, chunk] {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      while (running_) {
        if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK) return;
          pollfd writable{fd, POLLOUT, 0};
          poll(&writable, 1, 10);
        }
      }
    }) {}
  ~Flooder() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

/// The stop pressed from another thread once the line waits on it.
class StopOnWait {
 public:
  // The press waits until the line watches the stop, so it lands during the wait and not before
  // it. The stop must outlive this object.
  explicit StopOnWait(PipeStop& stop) : thread_([&stop] {
      stop.AwaitWatched();
      stop.Press();
    }) {}
  ~StopOnWait() { thread_.join(); }

 private:
  std::thread thread_;
};

std::string Repeated(const std::string& unit, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += unit;
  return all;
}

// The flood never carries data, so the read can only end at its time-out. That is at least 55 ms
// plus latency_, and within kReplyGrace plus 2 s beyond. The purge's drain must also end within
// kLongestDrain plus slack while bytes keep coming.
TEST_F(ScriptedServer, AFloodOfTelnetCommandsEndsEveryReadAndDrainAtItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(Negotiated());
  Flooder flood(server_, Repeated(Bytes({kIac, 241}), 256));  // IAC NOP, no data at all
  ASSERT_TRUE(port_->Write("RD DM6\r"));
  const auto start = SteadyClock::now();
  EXPECT_EQ(port_->Read(50, 55ms), "");
  const auto read = Since(start);
  EXPECT_GE(read, 55ms + latency_);
  // The fault this guards against kept one read going for seconds.
  EXPECT_LT(read, 55ms + latency_ + kReplyGrace + 2s);
  const auto drain = SteadyClock::now();
  port_->Purge();
  EXPECT_LT(Since(drain), kLongestDrain + 2s);
}

// No script is sent, so only the stop pressed during the wait can end the negotiation. It gives
// Stopped's code long before the 20 s deadlines.
TEST_F(ScriptedServer, TheStopEndsANegotiationThatGetsNoAnswer) {
  PipeStop stop;
  StopOnWait press(stop);
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(20s), In(20s), stop)), FaultCode(NetworkFault::Stopped));
  EXPECT_LT(Since(start), 10s);
}

// Nudge wakes the wait without being a stop. The negotiation goes on to its 300 ms deadline and
// times out, and Asked shows the stop was consulted at least once.
TEST_F(ScriptedServer, AKeyThatIsNoStopLeavesTheWaitGoing) {
  PipeStop stop;
  std::thread nudge([&stop] {
    stop.AwaitWatched();
    stop.Nudge();
  });
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(300ms), In(300ms), stop)), ETIMEDOUT);
  nudge.join();
  EXPECT_GE(Since(start), 300ms);
  EXPECT_GE(stop.Asked(), 1);
}

// Plain data with no telnet answer is dropped. The negotiation times out at 300 ms instead of
// running for as long as data comes.
TEST_F(ScriptedServer, DataBeforeTheNegotiationEndsIsDroppedAndTheOpenEndsAtItsDeadline) {
  Flooder flood(server_, std::string(4096, 'x'));
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(300ms), In(300ms), NoOperatorStop())), ETIMEDOUT);
  EXPECT_LT(Since(start), 300ms + 2s);
}

// The com port option is accepted, then answers to one setting come without end while the purge's
// answer never does. The 300 ms settle deadline ends the open with success.
TEST_F(ScriptedServer, AFloodOfSubnegotiationsEndsTheSettlingAtItsDeadline) {
  Send(Cmd(kDo, kComPort));
  // Endless answers to a setting, none of them the purge's.
  Flooder flood(server_, Repeated(Answer({101, 0, 0, 0x25, 0x80}), 64));
  const auto start = SteadyClock::now();
  EXPECT_EQ(Status(transport_->Negotiate(kLink, In(2s), In(300ms), NoOperatorStop())), 0);
  EXPECT_LT(Since(start), 300ms + 2s);
}

// With the queue taken, the connect hangs until the 300 ms connect wait runs out, giving ETIMEDOUT
// and no port.
TEST(NetworkDevice, AConnectionThatIsNeverAcceptedEndsAtTheConnectDeadline) {
  Listener full(true, 0);
  const int occupant = full.Occupy();  // the queue is full: further connections hang
  NetworkDevice device({300ms, 200ms, 200ms});
  const auto start = SteadyClock::now();
  const OpenOutcome outcome = device.Open(full.Url("tcp"), kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, ETIMEDOUT);
  EXPECT_GE(Since(start), 300ms);
  close(occupant);
}

// The connect wait is 20 s, cut short by the stop pressed once the connect watches it.
TEST(NetworkDevice, TheStopEndsAConnectionAttempt) {
  Listener full(true, 0);
  const int occupant = full.Occupy();
  NetworkDevice device({20s, 200ms, 200ms});
  PipeStop stop;
  StopOnWait press(stop);
  const auto start = SteadyClock::now();
  const OpenOutcome outcome = device.Open(full.Url("rfc2217"), kLink, stop);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, FaultCode(NetworkFault::Stopped));
  EXPECT_LT(Since(start), 10s);
  close(occupant);
}

/// A name service that answers only when the test lets it.
class StuckResolver {
 public:
  ~StuckResolver() { Release(); }
  // Every lookup blocks until Release and then finds nothing. The function keeps this, so the
  // object must outlive every helper thread that runs it, which is why the tests hold it in a
  // static.
  Resolver Get() {
    return [this](const std::string&, const std::string&, std::vector<SocketAddress>&) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [this] { return free_; });
      return false;
    };
  }
  // free_ is set under the mutex before the notify, so a lookup cannot check it and then miss the
  // wake.
  void Release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      free_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

// The host is no literal, so the stuck resolver runs on LookUp's helper thread. The open gives up
// at the 300 ms connect wait with ETIMEDOUT, and Release then lets the helper end.
TEST(NetworkDevice, ANameLookupThatNeverAnswersEndsAtTheConnectDeadline) {
  // Shared with the helper thread, which outlives the open.
  static StuckResolver resolver;
  NetworkDevice::Waits waits{300ms, 200ms, 200ms};
  waits.resolver = resolver.Get();
  NetworkDevice device(waits);
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.Open("tcp://lab-box.example:4001", kLink).status, ETIMEDOUT);
  EXPECT_GE(Since(start), 300ms);
  EXPECT_LT(Since(start), 300ms + 5s);
  resolver.Release();
}

// As with the deadline, but the 20 s connect wait is cut short by the stop, giving Stopped's code.
TEST(NetworkDevice, TheStopEndsANameLookup) {
  static StuckResolver resolver;
  NetworkDevice::Waits waits{20s, 200ms, 200ms};
  waits.resolver = resolver.Get();
  NetworkDevice device(waits);
  PipeStop stop;
  StopOnWait press(stop);
  const auto start = SteadyClock::now();
  EXPECT_EQ(device.Open("rfc2217://lab-box.example:2217", kLink, stop).status, FaultCode(NetworkFault::Stopped));
  EXPECT_LT(Since(start), 10s);
  resolver.Release();
}

// Literals of either family parse at once, so LookUp answers them without a helper thread; a name
// does not parse.
TEST(NetworkDevice, ALiteralAddressNeedsNoNameService) {
  std::vector<SocketAddress> found;
  EXPECT_TRUE(ParseLiteralAddress("127.0.0.1", "4001", found));
  EXPECT_TRUE(ParseLiteralAddress("::1", "4001", found));
  EXPECT_FALSE(ParseLiteralAddress("lab-box", "4001", found));
}

/// A server that accepts one connection, says `notice` and closes it.
class Refuser {
 public:
  // listener_ is declared before thread_, so it exists when the thread accepts. The write's result
  // is discarded.
  explicit Refuser(std::string notice) : thread_([this, notice] {
      const int peer = listener_.Accept();
      if (peer < 0) return;
      (void)!write(peer, notice.data(), notice.size());
      close(peer);
    }) {}
  ~Refuser() { thread_.join(); }
  const Listener& Address() const { return listener_; }

 private:
  Listener listener_;
  std::thread thread_;
};

// Whatever the latency allowance, 0, 20 or 150 ms, the server's close ends the 5 s least wait
// early with ECONNRESET. Each round builds a fresh server and joins its thread at the round's end.
TEST(NetworkDevice, AServerThatSaysThePortIsInUseIsARefusalWhateverTheAllowance) {
  for (const int latencyMs : {0, 20, 150}) {
    Refuser server("Port already in use\r\n");
    // A generous least wait: the server's thread may be slow to run on a busy machine.
    NetworkDevice::Waits waits{2000ms, 200ms, 200ms};
    waits.refusal = 5s;
    NetworkDevice device(waits);
    const auto start = SteadyClock::now();
    const OpenOutcome outcome = device.Open(server.Address().Url("tcp", latencyMs), kLink);
    EXPECT_EQ(outcome.port, nullptr) << latencyMs;
    EXPECT_EQ(outcome.status, ECONNRESET) << latencyMs;
    EXPECT_LT(Since(start), 5s) << "the close ends the wait";
  }
}

// With latency 0, the refusal wait is the largest of 0, 300 ms and four connect times. A silent
// server therefore keeps the open going at least 300 ms, and it then succeeds.
TEST(NetworkDevice, ARawOpenWatchesForARefusalAtLeastItsLeastWait) {
  Listener silent;
  NetworkDevice::Waits waits{2000ms, 200ms, 200ms};
  waits.refusal = 300ms;
  NetworkDevice device(waits);
  const auto start = SteadyClock::now();
  const OpenOutcome outcome = device.Open(silent.Url("tcp", 0), kLink);
  EXPECT_NE(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_GE(Since(start), 300ms);
}

// The peer accepts and floods plain data instead of negotiating. The open ends at the 300 ms
// answer wait plus 20 ms latency, with ETIMEDOUT, and the flood is stopped before its socket is
// closed.
TEST(NetworkDevice, AnOpenThatGetsEndlessDataInsteadOfANegotiationFailsAtItsDeadline) {
  Listener server;
  NetworkDevice device({2000ms, 300ms, 200ms});
  std::unique_ptr<Flooder> flood;
  int fd = -1;
  std::thread peer([&] {
    fd = server.Accept();
    if (fd >= 0) flood = std::make_unique<Flooder>(fd, std::string(4096, 'x'));
  });
  const auto start = SteadyClock::now();
  const OpenOutcome outcome = device.Open(server.Url("rfc2217"), kLink);
  peer.join();
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, ETIMEDOUT);
  EXPECT_LT(Since(start), 300ms + 20ms + 2s);
  flood.reset();
  if (fd >= 0) close(fd);
}

}  // namespace
}  // namespace serial
