#include "sim/server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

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
    server.emplace(line, model, controller, events, ServeSettings{});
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
  Controller controller{model, FaultSettings{}};
  std::ostringstream log;
  EventLog events{log, nullptr};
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
  host = OpenHost(B9600);
  Send("RD 1701\r");
  EXPECT_EQ(ReadReply(), "1\r\n");  // the carousel kept its state
}

}  // namespace
}  // namespace sim
