#include "sim/tty_line_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "sim/serving_test_support.h"

namespace sim {
namespace {

// What only a pseudo-terminal tells: the speed the program set on its side.
using PtyServer = ServingTest;

void SetSpeed(int fd, speed_t speed) {
  termios settings{};
  tcgetattr(fd, &settings);
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  tcsetattr(fd, TCSANOW, &settings);
}

TEST_F(PtyServer, RequestsAtTheWrongSpeedGetNoAnswer) {
  HostEnd host(*line);
  ASSERT_TRUE(host.Opened());
  // The host end's own descriptor is not at hand: a second open of the
  // slave shares its settings, which belong to the terminal, not the open.
  const int settings = open(line->Address().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(settings, 0);
  SetSpeed(settings, B38400);
  ASSERT_TRUE(host.Send("CR\r"));
  ASSERT_TRUE(WaitHandled(1));
  SetSpeed(settings, B9600);
  ASSERT_TRUE(host.Send("CQ\r"));
  // Had the first request been answered, its CC would come first.
  EXPECT_EQ(host.ReadReply(), "CF\r\n");
  EXPECT_NE(log.str().find("host line 38400 baud, 1 stop bit, no flow control: requests arrive garbled"),
            std::string::npos)
      << log.str();
  close(settings);
}

}  // namespace
}  // namespace sim
