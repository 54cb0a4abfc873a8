// The link end to end over a real pseudo-terminal: port table, termios line,
// and a small controller answering at the master.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/fake_console.h"
#include "link/host_link.h"
#include "serial/pseudo_terminal.h"
#include "serial/termios_device.h"

namespace hostlink {
namespace {

constexpr int kPort = 2;

class LinkOverPty : public testing::Test {
 protected:
  // Points CAROUSEL_COM2 at the pty's slave for each test; the final 1 overwrites a value already
  // set.
  void SetUp() override { setenv("CAROUSEL_COM2", pty_.SlavePath().c_str(), 1); }
  void TearDown() override { unsetenv("CAROUSEL_COM2"); }

  // Members are built in declaration order, and each one after the pty takes references to those
  // before it, so this order must stay.
  serial::PseudoTerminal pty_;
  console::ManualClock clock_;
  console::FakeConsole screen_{clock_};
  console::Keyboard keyboard_{screen_, clock_};
  serial::TermiosDevice device_;
  serial::PortTable ports_{device_};
  HostLink link_{ports_, keyboard_};
};

TEST_F(LinkOverPty, TheControllerAcknowledgesTheCommunicationRequest) {
  serial::Responder controller(pty_, [](const std::string& request) {
    if (request == "CR") return std::string("CC\r\n");
    if (request == "RD DM6") return std::string("00123\r\n");
    // SetRelay(-1) reaches the controller as "ST 65535" after the negative number is rewritten.
    if (request == "ST 65535") return std::string("OK\r\n");
    return std::string();
  });
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  EXPECT_EQ(screen_.Transcript(), "");
  EXPECT_EQ(link_.CommRequest(), "CC");
  EXPECT_EQ(link_.ReadDataWord(6), "00123");
  EXPECT_EQ(link_.SetRelay(-1), "OK");
  ASSERT_TRUE(controller.AwaitRequests(3));
  EXPECT_EQ(controller.Requests(), (std::vector<std::string>{"CR", "RD DM6", "ST 65535"}));
}

TEST_F(LinkOverPty, ASilentControllerSeesFourIdenticalRequests) {
  // Answering with nothing writes nothing to the master, so every attempt's read runs to its
  // time-out.
  serial::Responder controller(pty_, [](const std::string&) { return std::string(); });
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.SendCQ(), "");
  // Four attempts, each waiting out the full read time-out, take at least four times
  // kReadTimeoutMs.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * kReadTimeoutMs));
  ASSERT_TRUE(controller.AwaitRequests(4));
  EXPECT_EQ(controller.Requests(), std::vector<std::string>(4, "CQ"));
}

TEST_F(LinkOverPty, ASecondProgramOnTheSamePortIsRefusedWithItsErrno) {
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  serial::PortTable otherPorts{device_};
  // The second table opening the port already held fails with a non-zero result and records no
  // port for it.
  EXPECT_NE(otherPorts.OpenComPort(kPort, 9600, 'E', 8, 1), 0);
  EXPECT_EQ(otherPorts.Lookup(kPort), nullptr);
}

TEST_F(LinkOverPty, AnUnpluggedLineGivesEmptyRepliesAtTheirTimeOuts) {
  ASSERT_EQ(link_.OpenLink(kPort), 0);
  // With the master closed the line behaves as unplugged: all four attempts end empty after their
  // time-outs.
  pty_.CloseMaster();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.CommRequest(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * kReadTimeoutMs));
}

}  // namespace
}  // namespace hostlink
