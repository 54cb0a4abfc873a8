/*
 * Tests TcpRelay against a real pseudo-terminal. Bytes cross both ways unchanged, the relay's lock
 * keeps a program that opens the pty itself out, a second client is closed at once, and the next
 * client is served after the first leaves. The --tcp option parsing is checked last.
 */
#include "sim/tcp_relay_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/options.h"

namespace sim {
namespace {

/// Reads until `count` bytes came or five seconds passed.
std::string ReadSome(int fd, std::size_t count) {
  // Polls in steps of 100 ms so the five-second deadline is looked at again. A read of zero or an
  // error ends the loop early, which is how a closed connection shows up as a short or empty
  // result.
  std::string got;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < count && std::chrono::steady_clock::now() < giveUp) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

int Connect(const std::string& address) {
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  // The socket blocks, and connect returns once the kernel has queued the connection, before the
  // relay has accepted it.
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

TEST(TcpRelay, CarriesBytesBothWaysForOneClientAndTurnsAwayASecond) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Held like the simulator holds it, so the master never hangs up between clients.
  const int ownSlave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(ownSlave, 0);
  int stop[2];
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  std::string error;
  // The relay gets the slave's path and opens the slave anew for each client.
  auto relay = TcpRelay::Listen(0, ptsname(master), error);
  ASSERT_NE(relay, nullptr) << error;
  ASSERT_EQ(relay->Address().rfind("tcp://127.0.0.1:", 0), 0u);
  relay->Start(stop[0]);

  const int client = Connect(relay->Address());
  // The trailing byte above 127 checks that bytes, not only text, pass unchanged.
  const std::string request = "CR\r\xff";
  ASSERT_EQ(write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(ReadSome(master, request.size()), request);
  // What the master writes reaches the slave that the relay holds, and from there the client.
  ASSERT_EQ(write(master, "CC\r\n", 4), 4);
  EXPECT_EQ(ReadSome(client, 4), "CC\r\n");

  // A program opening the pty itself meanwhile finds it locked.
  const int program = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(program, 0);
  // The relay's open of the slave holds the exclusive flock for as long as the client is
  // connected, so this non-blocking lock fails.
  EXPECT_NE(flock(program, LOCK_EX | LOCK_NB), 0);
  close(program);

  const int second = Connect(relay->Address());
  // The relay closes the second connection, so read returns zero and ReadSome ends with nothing
  // long before its deadline.
  EXPECT_EQ(ReadSome(second, 1), "") << "closed at once";
  close(second);

  // Once the first has left, the next is served.
  close(client);
  // In one round Run handles the client's end before it accepts, so the first client's close frees
  // the line and this connection is not turned away.
  const int next = Connect(relay->Address());
  ASSERT_EQ(write(next, "CQ\r", 3), 3);
  EXPECT_EQ(ReadSome(master, 3), "CQ\r");
  close(next);

  // One byte makes stop[0] readable. Run then returns, and the reset below joins its thread before
  // the pipe is closed.
  ASSERT_EQ(write(stop[1], "", 1), 1);
  relay.reset();
  close(stop[0]);
  close(stop[1]);
  close(ownSlave);
  close(master);
}

TEST(TcpRelay, OptionTakesAPortForThePseudoTerminalOnly) {
  // The value is -1 when the option is not given and 0 asks for a free port. 65536 lies above the
  // port range, and --device together with --tcp is refused.
  EXPECT_EQ(ParseOptions({}).options.tcpPort, -1);
  EXPECT_EQ(ParseOptions({"--tcp", "0"}).options.tcpPort, 0);
  EXPECT_EQ(ParseOptions({"--tcp=7000"}).options.tcpPort, 7000);
  EXPECT_EQ(ParseOptions({"--tcp", "65536"}).what, OptionsOutcome::What::Error);
  EXPECT_EQ(ParseOptions({"--tcp", "7000", "--device", "/dev/ttyS0"}).what, OptionsOutcome::What::Error);
}

}  // namespace
}  // namespace sim
