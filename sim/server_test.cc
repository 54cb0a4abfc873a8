#include "sim/server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sim {
namespace {

using namespace std::chrono_literals;

// The simulator serving on a real pseudo-terminal in a thread; the test plays
// the program on the slave side.
class PtyServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    line = OpenPseudoTerminal(error);
    ASSERT_GE(line.fd, 0) << error;
    ASSERT_EQ(pipe(stop), 0);
    char path[] = "/tmp/carousel-sim-trace-XXXXXX";
    const int traceFd = mkstemp(path);
    ASSERT_GE(traceFd, 0);
    close(traceFd);
    tracePath = path;
    traceFile.open(tracePath);
    controller.emplace(model, Faults());
    server.emplace(line, model, *controller, events, Settings());
    serving = std::thread([this] { server->Run(stop[0]); });
  }

  void TearDown() override {
    if (serving.joinable()) {
      const char byte = 0;
      EXPECT_EQ(write(stop[1], &byte, 1), 1);
      serving.join();
    }
    for (int fd : {host, stop[0], stop[1]}) {
      if (fd >= 0) close(fd);
    }
    CloseLine(line);
    if (!tracePath.empty()) unlink(tracePath.c_str());
  }

  virtual ServeSettings Settings() const { return {}; }
  virtual FaultSettings Faults() const { return {}; }

  /// The trace's lines so far.
  std::vector<std::string> Trace() const {
    std::ifstream in(tracePath);
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    return lines;
  }

  /// Waits until the trace holds `count` lines that contain `text`.
  bool WaitForTrace(const std::string& text, std::size_t count = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::size_t found = 0;
      for (const std::string& entry : Trace()) found += entry.find(text) != std::string::npos;
      if (found >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Opens the slave the way a plain program would: raw, at the given speed.
  int OpenHost(speed_t speed) {
    const int fd = open(line.devicePath.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    settings.c_cflag |= PARENB;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
  }

  void SetSpeed(speed_t speed) {
    termios settings{};
    tcgetattr(host, &settings);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    tcsetattr(host, TCSANOW, &settings);
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(host, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything up to and including the first CR LF, or what came within a
  // generous time-out.
  std::string ReadReply() {
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (reply.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{host, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char buffer[64];
      const ssize_t size = read(host, buffer, sizeof buffer);
      if (size > 0) reply.append(buffer, static_cast<std::size_t>(size));
    }
    return reply;
  }

  bool WaitUntilDetached() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server->Detaches() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  bool WaitHandled(uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server->LinesHandled() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  SimLine line;
  CarouselModel model{ModelSettings{}};
  std::optional<Controller> controller;
  std::ostringstream log;
  std::string tracePath;
  std::ofstream traceFile;
  EventLog events{log, &traceFile};
  std::optional<Server> server;
  std::thread serving;
  int stop[2] = {-1, -1};
  int host = -1;
};

TEST_F(PtyServer, AnswersTheCommunicationRequest) {
  host = OpenHost(B9600);
  Send("CR\r");
  EXPECT_EQ(ReadReply(), "CC\r\n");
  Send("WR DM6 300\r");
  EXPECT_EQ(ReadReply(), "OK\r\n");
  Send("RD DM25\r\n");  // a stray line feed is tolerated
  EXPECT_EQ(ReadReply(), "00021\r\n");
}

TEST_F(PtyServer, RequestsAtTheWrongSpeedGetNoAnswer) {
  host = OpenHost(B38400);
  Send("CR\r");
  ASSERT_TRUE(WaitHandled(1));
  SetSpeed(B9600);
  Send("CQ\r");
  // Had the first request been answered, its CC would come first.
  EXPECT_EQ(ReadReply(), "CF\r\n");
}

TEST_F(PtyServer, ServesTheNextProgramAfterOneClosed) {
  host = OpenHost(B9600);
  Send("ST 1701\r");
  EXPECT_EQ(ReadReply(), "OK\r\n");
  close(host);
  // A program that comes while the last one's leftovers are being dropped
  // may lose its first bytes with them: the next one comes once that is done.
  ASSERT_TRUE(WaitUntilDetached());
  host = OpenHost(B9600);
  Send("RD 1701\r");
  EXPECT_EQ(ReadReply(), "1\r\n");  // the carousel kept its state
}

// A controller that answers late, so that requests queue up behind the one
// being answered.
class LatePtyServer : public PtyServer {
 protected:
  static constexpr Millis kDelayMs = 1500;
  ServeSettings Settings() const override {
    ServeSettings settings;
    settings.delayMs = kDelayMs;
    return settings;
  }
};

TEST_F(LatePtyServer, TracesARequestWhenItComesAndItsReplyWhenItLeaves) {
  host = OpenHost(B9600);
  Send("CR\r");
  ASSERT_TRUE(WaitForTrace("\"request\":\"CR\""));
  // Margin: the reply is due 1.5 s after the request, this look comes at once.
  EXPECT_EQ(Trace().size(), 1u) << Trace().back();
  EXPECT_EQ(ReadReply(), "CC\r\n");
  EXPECT_TRUE(WaitForTrace("\"reply\":\"CC\""));
}

TEST_F(LatePtyServer, ADetachedProgramsQueuedRequestsAndHalfRequestAreDropped) {
  host = OpenHost(B9600);
  // The first is being answered late; two wait behind it; the last is half sent.
  Send("CR\rST 1701\rST 1701\rRD 17");
  ASSERT_TRUE(WaitForTrace("\"request\":\"ST 1701\"", 2));
  // Margin: the program goes well within the 1.5 s the first reply takes.
  close(host);
  host = -1;
  ASSERT_TRUE(WaitUntilDetached());
  const std::vector<std::string> gone = Trace();
  ASSERT_EQ(gone.size(), 6u);
  EXPECT_NE(gone[3].find("\"undelivered\":\"CC\",\"note\":\"the program had gone\""), std::string::npos) << gone[3];
  EXPECT_NE(gone[4].find("\"reply\":null,\"note\":\"dropped: the program had gone\""), std::string::npos) << gone[4];
  EXPECT_NE(gone[5].find("\"reply\":null,\"note\":\"dropped: the program had gone\""), std::string::npos) << gone[5];

  host = OpenHost(B9600);
  Send("CQ\r");
  // Neither the late "CC" nor an answer to "RD 17CQ".
  EXPECT_EQ(ReadReply(), "CF\r\n");
  Send("RD 1701\r");
  EXPECT_EQ(ReadReply(), "0\r\n") << "a queued request was carried out after its program had gone";
}

// A controller that answers every reply late by the fault asked for.
class LateRatePtyServer : public PtyServer {
 protected:
  FaultSettings Faults() const override {
    FaultSettings faults;
    faults.lateRate = 1.0;
    return faults;
  }
};

TEST_F(LateRatePtyServer, ALateReplyComesItsLatenessAfterTheRequestAndIsTracedAsLate) {
  host = OpenHost(B9600);
  const auto asked = std::chrono::steady_clock::now();
  Send("CR\r");
  EXPECT_EQ(ReadReply(), "CC\r\n");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kLateReplyMs));
  EXPECT_TRUE(WaitForTrace("\"reply\":\"CC\",\"fault\":\"late\""));
}

class SlowPtyServer : public PtyServer {
 protected:
  ServeSettings Settings() const override {
    ServeSettings settings;
    settings.delayMs = 20000;
    return settings;
  }
};

TEST_F(SlowPtyServer, StopsAtOnceWhileAReplyIsDue) {
  host = OpenHost(B9600);
  Send("CR\r");
  ASSERT_TRUE(WaitForTrace("\"request\":\"CR\""));
  const auto asked = std::chrono::steady_clock::now();
  const char byte = 0;
  ASSERT_EQ(write(stop[1], &byte, 1), 1);
  serving.join();
  // Margin: the fault waited out the whole 20 s delay; 5 s is plenty on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_TRUE(WaitForTrace("\"undelivered\":\"CC\",\"note\":\"the simulator stopped\""));
}

}  // namespace
}  // namespace sim
