// The link end to end over a real pseudo-terminal: port table, termios line,
// and a small controller answering at the master.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <atomic>

#include "console/fake_console.h"
#include "hostlink/host_link.h"
#include "serial/testing/pseudo_terminal_test_support_posix.h"
#include "serial/tty/termios_device_posix.h"
#include "session/keyboard_operator.h"

namespace hostlink {
namespace {

constexpr int kPort = 2;

class LinkOverPty : public testing::Test {
 protected:
  // Set before each test body runs and removed after, so `OpenLink(kPort)` reaches the slave side
  // of this test's own pseudo-terminal, and a later test never inherits a path to a terminal that
  // is gone.
  void SetUp() override { setenv("CAROUSEL_COM2", pty_.SlavePath().c_str(), 1); }
  void TearDown() override { unsetenv("CAROUSEL_COM2"); }

  serial::PseudoTerminal pty_;
  console::ManualClock clock_;
  console::FakeConsole screen_{clock_};
  console::Keyboard keyboard_{screen_, clock_};
  session::KeyboardOperator keys_{keyboard_};
  serial::TermiosDevice device_;
  serial::PortTable ports_{device_};
  HostLink link_{ports_, keys_};
};

TEST_F(LinkOverPty, TheControllerAcknowledgesTheCommunicationRequest) {
  // The responder gets each request without its carriage return and writes back the string
  // returned for it, terminator included; an empty string means the controller stays silent.
  serial::Responder controller(pty_, [](const std::string& request) {
    if (request == "CR") return std::string("CC\r\n");
    if (request == "RD DM6") return std::string("00123\r\n");
    if (request == "ST 65535") return std::string("OK\r\n");
    return std::string();
  });
  // Each reply comes back with its CR LF stripped, and `SetRelay(-1)` goes out as "ST 65535", the
  // 16-bit two's complement of -1.
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  EXPECT_EQ(screen_.Transcript(), "");
  EXPECT_EQ(link_.CommRequest(), "CC");
  EXPECT_EQ(link_.ReadDataWord(6), "00123");
  EXPECT_EQ(link_.SetRelay(-1), "OK");
  // The responder works on its own schedule, so the test waits until it has logged all three
  // requests before checking their order.
  ASSERT_TRUE(controller.AwaitRequests(3));
  EXPECT_EQ(controller.Requests(), (std::vector<std::string>{"CR", "RD DM6", "ST 65535"}));
}

// With every request unanswered, `SendCQ` makes four attempts, and each one waits out a full read
// timeout; that is why the elapsed time must be at least four read timeouts.
TEST_F(LinkOverPty, ASilentControllerSeesFourIdenticalRequests) {
  serial::Responder controller(pty_, [](const std::string&) { return std::string(); });
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.SendCQ(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * kReadTimeoutMs));
  ASSERT_TRUE(controller.AwaitRequests(4));
  EXPECT_EQ(controller.Requests(), std::vector<std::string>(4, "CQ"));
}

// While the link holds port 2, a second port table on the same device is refused with a nonzero
// error, and it records no entry for the port.
TEST_F(LinkOverPty, ASecondProgramOnTheSamePortIsRefusedWithItsErrno) {
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  serial::PortTable otherPorts{device_};
  EXPECT_NE(otherPorts.OpenComPort(kPort, 9600, 'E', 8, 1), 0);
  EXPECT_EQ(otherPorts.Lookup(kPort), nullptr);
}

// Closing the master end stands in for an unplugged cable: the first command fails, the loss time
// is no earlier than the close, and the callback gets exactly that time.
TEST_F(LinkOverPty, AnUnpluggedLineIsHeardLostOnceAndNothingMoreIsTriedOnIt) {
  std::vector<std::chrono::system_clock::time_point> heard;
  link_.OnLineLost([&heard](std::chrono::system_clock::time_point at) { heard.push_back(at); });
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  const auto before = std::chrono::system_clock::now();
  pty_.CloseMaster();
  EXPECT_EQ(link_.CommRequest(), "");
  ASSERT_TRUE(link_.LineLostAt().has_value());
  EXPECT_GE(*link_.LineLostAt(), before);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], *link_.LineLostAt());
  // From now on a command comes back at once, without touching the line.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.SendCQ(), "");
  // On a lost line, `WaitRelay` returns without polling, so the pause callback never gets the
  // chance to stretch the elapsed time.
  link_.WaitRelay(2, [this](int32_t tenths) { keyboard_.WaitTenths(tenths); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReadTimeoutMs));
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(LinkOverPty, AControllerThatNeverStopsSendingCostsABoundedDrainNotASecond) {
  std::atomic<bool> streaming{true};
  std::thread controller([&] {
    while (streaming) {
      // Never more than the pty holds, so the writer cannot block.
      if (pty_.SlavePending() < 1024) pty_.WriteMaster(std::string(64, 'x'));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  // The controller keeps writing, so after this read more bytes keep arriving for the next request
  // to drain.
  link_.ReadDataWord(6);  // leaves the line owing the rest of the stream
  const auto start = std::chrono::steady_clock::now();
  link_.ReadDataWord(6);
  const auto took = std::chrono::steady_clock::now() - start;
  // Cleared before the join so that the writer's loop ends and the thread can be joined.
  streaming = false;
  controller.join();
  // Margin: the drain stops after 300 ms, a read fills in a few; 900 ms
  // leaves 600 ms for a busy machine, and the unbounded drain took a second.
  EXPECT_LT(took, std::chrono::milliseconds(900));
}

/// A port number whose device is `path`, for the duration of a test.
class ComThreeAt {
 public:
  explicit ComThreeAt(const std::string& path) { setenv("CAROUSEL_COM3", path.c_str(), 1); }
  // The destructor removes the variable, so the next loop iteration or test starts without a stale
  // mapping for port 3.
  ~ComThreeAt() { unsetenv("CAROUSEL_COM3"); }
};

TEST(NotASerialLine, ARegularFileIsRefusedAndStaysByteForByteUnchanged) {
  char path[] = "/tmp/carousel-not-a-line-XXXXXX";
  // `mkstemp` fills in the trailing XXXXXX in place, so from here on `path` names the file it
  // created.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The content looks like a run of valid replies, so if the link had read from the file it would
  // have found answers; the empty results show it never did.
  const std::string content = "line one\r\nCC\r\n1\r\n00123\r\n";
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  const std::string link = std::string(path) + "-link";
  // The symlink checks that a path which only resolves to a regular file is refused the same way.
  ASSERT_EQ(symlink(path, link.c_str()), 0);
  for (const std::string& device : {std::string(path), link}) {
    ComThreeAt com3(device);
    serial::TermiosDevice termios;
    serial::PortTable ports{termios};
    HostLink hostLink{ports, serial::NoOperatorStop()};
    // `ENOTTY` is the standard errno for a descriptor that is not a terminal, and the failed open
    // leaves every later command with an empty reply.
    EXPECT_EQ(hostLink.OpenLink(3), ENOTTY) << device;
    EXPECT_EQ(hostLink.CommRequest(), "");
    EXPECT_EQ(hostLink.SendCQ(), "");
  }
  // Reading the whole file back proves that neither refusal wrote to it or truncated it.
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), content);
  unlink(link.c_str());
  unlink(path);
}

TEST(NotASerialLine, DevZeroIsRefusedWithNotATerminal) {
  // `/dev/zero` opens without error but is not a terminal, so the terminal check alone decides the
  // refusal.
  ComThreeAt com3("/dev/zero");
  serial::TermiosDevice termios;
  serial::PortTable ports{termios};
  HostLink link{ports, serial::NoOperatorStop()};
  EXPECT_EQ(link.OpenLink(3), ENOTTY);
  EXPECT_EQ(link.CommRequest(), "");
}

}  // namespace
}  // namespace hostlink
