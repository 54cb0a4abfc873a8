/*
 * Tests the termios serial line against a pseudo-terminal. The slave path is opened through
 * TermiosDevice, while the test plays the controller on the master side and checks settings
 * through the observer descriptor. The fixture first dirties the line's settings, so both the
 * open's raw setup and the restore at close or through RestoreHeldLines can be seen. Reads,
 * writes, purges and stray-drops go through the port the device returns. Timing is checked against
 * a steady clock and thread CPU time. Standalone tests cover refusal of non-terminals, of the
 * operator's own terminal and of a second opener.
 */
#include "serial/tty/termios_device_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

#include "serial/policy/reply_line.h"
#include "serial/testing/elapsed_test_support.h"
#include "serial/testing/pseudo_terminal_test_support_posix.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr LineSettings kLink{9600, 'E', 8, 1};

// Stop condition for ReadMaster: the master read ends once at least n bytes have been collected,
// so a test gets a whole frame rather than the first chunk.
auto HasBytes(std::size_t n) {
  return [n](const std::string& got) { return got.size() >= n; };
}

class TermiosLine : public testing::Test {
 protected:
  // A fatal ASSERT here makes gtest skip the test body, so no fixture test runs with a null port_.
  void SetUp() override {
    // Leave the line as a careless program would: the open must undo all of it.
    termios messy{};
    ASSERT_EQ(tcgetattr(pty_.Observer(), &messy), 0);
    messy.c_cflag |= CSTOPB | CRTSCTS;
    messy.c_iflag |= IXON | IXOFF | ICRNL;
    messy.c_lflag |= ICANON | ECHO | ISIG;
    messy.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&messy, B38400);
    cfsetospeed(&messy, B38400);
    ASSERT_EQ(tcsetattr(pty_.Observer(), TCSANOW, &messy), 0);

    OpenOutcome outcome = device_.Open(pty_.SlavePath(), kLink);
    ASSERT_NE(outcome.port, nullptr) << outcome.status;
    EXPECT_EQ(outcome.status, 0);
    port_ = std::move(outcome.port);
  }

  PseudoTerminal pty_;
  TermiosDevice device_;
  std::unique_ptr<Port> port_;
};

// Each flag SetUp turned on must be cleared by the open; VMIN and VTIME of 0 make a read return at
// once with whatever is there.
TEST_F(TermiosLine, TheLineReadsBackAt9600OneStopBitWithoutFlowControlOrTranslation) {
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.Observer(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(TermiosLine, RequestBytesReachTheWireUnchanged) {
  const std::string cases[] = {
      "ST 1801\r",
      "CR\r",
      std::string("\r\n\x03\x11\x13\x1a\x7f\x00\xff-", 11),
  };
  for (const std::string& frame : cases) {
    ASSERT_TRUE(port_->Write(frame));
    EXPECT_EQ(pty_.ReadMaster(HasBytes(frame.size())), frame);
  }
  const std::string setRelay = "ST 1801\r";
  ASSERT_TRUE(port_->Write(setRelay));
  const std::string wire = pty_.ReadMaster(HasBytes(8));
  // The same frame checked against explicit byte values rather than the literal it was written
  // from.
  EXPECT_EQ(wire, std::string("\x53\x54\x20\x31\x38\x30\x31\x0d"));
}

TEST_F(TermiosLine, ReplyBytesArriveUnchangedAndWithoutTerminatorTakeTheWholeTimeOut) {
  const std::string reply("1\r\x03\x11\x13\x7f\n\x00x", 9);
  pty_.WriteMaster(reply);
  // Waiting until every byte is pending on the slave lets the read see the whole reply at once; it
  // ends in a lone byte, not CR LF, so the read only gives it back at the 55 ms time-out.
  ASSERT_TRUE(pty_.AwaitSlavePending(static_cast<int>(reply.size())));
  const auto start = SteadyClock::now();
  EXPECT_EQ(port_->Read(50, 55ms), reply);
  EXPECT_GE(Since(start), 55ms);
}

TEST_F(TermiosLine, AReadEndsAsSoonAsTheReplyEndsInCrLf) {
  // CC and CR LF arrive in two writes; finishing well inside the 20 s time-out shows the read
  // collects across both and stops on the CR LF ending.
  std::thread controller([this] {
    pty_.WriteMaster("CC");
    pty_.WriteMaster("\r\n");
  });
  const auto start = SteadyClock::now();
  const std::string got = port_->Read(50, 20s);
  controller.join();
  EXPECT_EQ(got, "CC\r\n");
  EXPECT_LT(Since(start), 20s);
}

TEST_F(TermiosLine, AReadTakesNoMoreThanItAsksFor) {
  const std::string flood(60, 'A');
  pty_.WriteMaster(flood);
  ASSERT_TRUE(pty_.AwaitSlavePending(60));
  // 60 bytes are pending and at most 50 are asked for: the first read gives exactly 50, the second
  // the other 10, so nothing is lost between reads.
  EXPECT_EQ(port_->Read(50, 55ms), std::string(50, 'A'));
  EXPECT_EQ(port_->Read(50, 55ms), std::string(10, 'A'));
}

TEST_F(TermiosLine, ALateReplyIsPurgedBeforeTheNextRequest) {
  ASSERT_TRUE(port_->Write("RD 1915\r"));
  EXPECT_EQ(port_->Read(50, 55ms), "");
  pty_.WriteMaster("1\r\n");  // arrives after the read gave up
  ASSERT_TRUE(pty_.AwaitSlavePending(3));
  // The reply came after the read gave up; the purge must empty the slave queue so the next read,
  // with no new request, finds nothing.
  port_->Purge();
  EXPECT_EQ(pty_.SlavePending(), 0);
  EXPECT_EQ(port_->Read(50, 55ms), "");
}

/// A stop that never comes. Once armed, it sends the controller's late
/// reply the moment a wait of the line begins: the reply arrives while that
/// wait is under way.
class ReplyWhenAWaitBegins : public OperatorStop {
 public:
  ReplyWhenAWaitBegins(PseudoTerminal& pty, std::string reply) : pty_(pty), reply_(std::move(reply)) {}
  // Called as a line wait begins; writing here puts the reply on the line while that wait is under
  // way, and `sent` keeps it to one write.
  std::vector<std::intptr_t> WakeHandles() override {
    if (armed && !sent) {
      pty_.WriteMaster(reply_);
      sent = true;
    }
    return {};
  }
  bool Requested() override { return false; }

  bool armed = false;
  bool sent = false;

 private:
  PseudoTerminal& pty_;
  std::string reply_;
};

TEST_F(TermiosLine, AReplyThatArrivesWhileThePurgeWaitsIsNotTakenByTheNextRead) {
  ReplyWhenAWaitBegins controller(pty_, "00021\r\n");
  // The fixture's port must go first: it holds the flock and TIOCEXCL, and the reopen with this
  // stop would otherwise be refused.
  port_.reset();
  OpenOutcome outcome = device_.Open(pty_.SlavePath(), kLink, controller);
  ASSERT_NE(outcome.port, nullptr) << outcome.status;
  port_ = std::move(outcome.port);
  ASSERT_TRUE(port_->Write("RD DM25\r"));
  EXPECT_EQ(port_->Read(50, 55ms), "");
  controller.armed = true;
  // With `armed` set, the first wait inside the purge sends the reply and the purge drops it, so
  // the next request's read finds nothing.
  port_->Purge();
  EXPECT_TRUE(controller.sent) << "the purge waits for the reply still owed";
  EXPECT_EQ(pty_.SlavePending(), 0);
  ASSERT_TRUE(port_->Write("RD DM29\r"));
  EXPECT_EQ(port_->Read(50, 55ms), "") << "the late answer to the earlier request";
}

TEST_F(TermiosLine, ASecondOpenerIsRefusedUntilTheFirstLetsGo) {
  // The fixture's port still holds the line, so this open meets its flock or TIOCEXCL; after the
  // reset the destructor unlocks, clears the mark and closes, and the third open succeeds.
  OpenOutcome second = device_.Open(pty_.SlavePath(), kLink);
  EXPECT_EQ(second.port, nullptr);
  EXPECT_NE(second.status, 0);
  port_.reset();
  OpenOutcome third = device_.Open(pty_.SlavePath(), kLink);
  EXPECT_NE(third.port, nullptr);
  EXPECT_EQ(third.status, 0);
}

TEST_F(TermiosLine, AVanishedDeviceGivesEmptyReadsThatSleepOutTheirTimeOut) {
  // Closing the master hangs up the slave; each read must still sleep out its 55 ms, four attempts
  // giving at least 220 ms.
  pty_.CloseMaster();
  const double cpuBefore = ThreadCpuMs();
  const auto start = SteadyClock::now();
  for (int attempt = 0; attempt < 4; ++attempt) {
    port_->Purge();
    port_->Write("CR\r");
    const auto readStart = SteadyClock::now();
    EXPECT_EQ(port_->Read(50, 55ms), "");
    EXPECT_GE(Since(readStart), 55ms) << "attempt " << attempt;
  }
  EXPECT_GE(Since(start), 220ms);
  // A spinning read would burn most of the 220 ms.
  EXPECT_LT(ThreadCpuMs() - cpuBefore, 100.0);
}

TEST(TermiosDevice, AMissingDeviceGivesTheErrnoOfTheOpen) {
  TermiosDevice device;
  OpenOutcome outcome = device.Open("/dev/no-such-serial-line", kLink);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, ENOENT);
}

TEST(TermiosDevice, AnythingButATerminalIsRefusedWithNotATerminal) {
  // mkstemp replaces the X's and creates the file; the symlink checks that a link reaching a
  // regular file is refused like the file itself.
  char regular[] = "/tmp/carousel-serial-XXXXXX";
  const int fd = mkstemp(regular);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string link = std::string(regular) + "-link";
  ASSERT_EQ(symlink(regular, link.c_str()), 0);
  TermiosDevice device;
  // /dev/null and /dev/zero pass the character-device check and are refused when tcgetattr fails;
  // the regular file fails S_ISCHR. Both paths give ENOTTY.
  for (const std::string& path : {std::string("/dev/null"), std::string("/dev/zero"), std::string(regular), link}) {
    OpenOutcome outcome = device.Open(path, kLink);
    EXPECT_EQ(outcome.port, nullptr) << path;
    EXPECT_EQ(outcome.status, ENOTTY) << path;
  }
  unlink(link.c_str());
  unlink(regular);
}

TEST(TermiosDevice, ASymlinkToATerminalIsALine) {
  PseudoTerminal pty;
  // The pid keeps concurrent runs apart; the unlink first removes any leftover so symlink cannot
  // fail with EEXIST.
  const std::string link = "/tmp/carousel-serial-link-" + std::to_string(getpid());
  unlink(link.c_str());
  ASSERT_EQ(symlink(pty.SlavePath().c_str(), link.c_str()), 0);
  TermiosDevice device;
  OpenOutcome outcome = device.Open(link, kLink);
  EXPECT_NE(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, 0);
  unlink(link.c_str());
}

TEST(TermiosDevice, TheOperatorsOwnTerminalIsRefusedAsBusy) {
  PseudoTerminal pty;
  const int own = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(own, 0);
  const int savedStderr = dup(STDERR_FILENO);
  // Standard error now has the line's device number, which IsOwnTerminal matches; stderr is
  // restored before the expectations so failures print normally.
  ASSERT_EQ(dup2(own, STDERR_FILENO), STDERR_FILENO);  // the pty is now this program's error output
  TermiosDevice device;
  OpenOutcome outcome = device.Open(pty.SlavePath(), kLink);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  close(own);
  EXPECT_EQ(outcome.port, nullptr);
  EXPECT_EQ(outcome.status, EBUSY);
}

TEST(TermiosDevice, SettingsThatCannotBeAppliedLeaveThePortOpenWithANonZeroStatus) {
  PseudoTerminal pty;
  TermiosDevice device;
  // OpenLine keeps the port when the settings step fails and reports the failure in the status
  // instead.
  OpenOutcome outcome = device.Open(pty.SlavePath(), LineSettings{9601, 'E', 8, 1});
  EXPECT_NE(outcome.port, nullptr);
  EXPECT_NE(outcome.status, 0);
}

TEST(TermiosDevice, EndOfFileIsADeadLineNotABusyLoop) {
  // The transport gets no original settings, so nothing is held or restored; /dev/null reads as
  // zero bytes after poll says readable, which Read reports as a loss, and the read must then wait
  // out 200 ms using under 100 ms of CPU.
  ReplyLine port(std::make_unique<TermiosTransport>(open("/dev/null", O_RDWR | O_NONBLOCK | O_CLOEXEC)));
  const double cpuBefore = ThreadCpuMs();
  const auto start = SteadyClock::now();
  EXPECT_EQ(port.Read(50, 200ms), "");
  EXPECT_GE(Since(start), 200ms);
  EXPECT_LT(ThreadCpuMs() - cpuBefore, 100.0);
}

TEST_F(TermiosLine, TheLinesOwnSettingsComeBackAtClose) {
  // The destructor writes back the settings saved at open: SetUp's 38400 speed, two stop bits,
  // ICANON and IXON return.
  port_.reset();
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.Observer(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_iflag & IXON, 0u);
}

TEST_F(TermiosLine, TheExitHookPutsTheSettingsBackWhileTheLineIsOpen) {
  // Works from the held-line table while port_ stays open; the open below asks for no flock, so
  // only the cleared TIOCEXCL lets it through.
  RestoreHeldLines();  // what exit() and a fatal signal run
  termios t{};
  ASSERT_EQ(tcgetattr(pty_.Observer(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  // The exclusive mark is gone too: another program may open the line.
  const int other = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(other, 0);
  if (other >= 0) close(other);
}

TEST_F(TermiosLine, ACompleteReplyAfterTheReadIsHandedBackBetweenAttempts) {
  ASSERT_TRUE(port_->Write("WR DM50 52\r"));
  // Take the 11-byte request off the master before replying.
  pty_.ReadMaster(HasBytes(11));
  // Margin: none needed; the reply is written only after the read has ended.
  EXPECT_EQ(port_->Read(50, 1ms), "");
  pty_.WriteMaster("OK\r\n");
  ASSERT_TRUE(pty_.AwaitSlavePending(4));
  // A whole CR LF reply is handed back as the late answer; a lone byte is no reply and is dropped,
  // leaving the slave queue empty.
  EXPECT_EQ(port_->DropStray(), "OK\r\n");
  pty_.WriteMaster("O");
  ASSERT_TRUE(pty_.AwaitSlavePending(1));
  EXPECT_EQ(port_->DropStray(), "") << "a stray byte is dropped";
  EXPECT_EQ(pty_.SlavePending(), 0);
}

// A late reply and the reply to the repeated request, both in the line
// when the read looks: the read gives the first alone; the second is the
// next stray-drop's late answer, or the next purge's to drop and count.
TEST_F(TermiosLine, TwoRepliesWaitingAtOnceAreReadOneAtATime) {
  ASSERT_TRUE(port_->Write("RD 6902\r"));
  pty_.WriteMaster("1\r\n0\r\n");
  ASSERT_TRUE(pty_.AwaitSlavePending(6));
  // The read stops at the first CR LF and leaves the rest; the purge's count then grows by the 3
  // bytes of the second reply.
  EXPECT_EQ(port_->Read(50, 55ms), "1\r\n");
  EXPECT_EQ(port_->DropStray(), "0\r\n");

  pty_.WriteMaster("1\r\n0\r\n");
  ASSERT_TRUE(pty_.AwaitSlavePending(6));
  EXPECT_EQ(port_->Read(50, 55ms), "1\r\n");
  const std::size_t dropped = port_->DroppedBytes();
  port_->Purge();
  EXPECT_EQ(port_->DroppedBytes(), dropped + 3);
  EXPECT_EQ(port_->Read(50, 1ms), "");
}

TEST_F(TermiosLine, AVanishedDeviceIsNotedWithItsTime) {
  // A device of its own, so its LostAt starts empty; the read that sees the hang-up takes the loss
  // time, which is why it is no earlier than `before`.
  TermiosDevice device;
  PseudoTerminal pty;
  OpenOutcome outcome = device.Open(pty.SlavePath(), kLink);
  ASSERT_NE(outcome.port, nullptr);
  EXPECT_EQ(device.LossNotice(), "");
  outcome.port->Write("CR\r");
  EXPECT_EQ(device.LostAt(), std::nullopt);
  pty.CloseMaster();
  const auto before = std::chrono::system_clock::now();
  EXPECT_EQ(outcome.port->Read(50, 1ms), "");
  ASSERT_TRUE(device.LostAt().has_value());
  EXPECT_GE(*device.LostAt(), before);
  EXPECT_EQ(device.LossNotice().rfind("The serial device was lost at ", 0), 0u) << device.LossNotice();
}

}  // namespace
}  // namespace serial
