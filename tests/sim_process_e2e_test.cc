// carousel-sim as a process: what it does with the path given to --link, how
// it ends on a signal, and what it keeps of a program that has gone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::EndSignal;
using e2e::ScratchDir;
using e2e::Simulator;
using e2e::WaitUntil;
using testing::HasSubstr;
using SteadyClock = std::chrono::steady_clock;

// Runs carousel-sim as a child process and checks how it treats the path given to --link, how it
// ends on a signal, and what it keeps after the program on the line has gone. Parameterised cases
// put nothing, a dangling link, a link to a missing pseudo-terminal, a link to a file or
// directory, or a plain file at the path. Only the first three may be replaced with a link into
// /dev/pts that goes away at exit; the others must make it exit 1 and leave the path as it was.
// HostEnd plays the program's side of the line, sending requests and reading replies up to CR LF.
// LinkTarget returns a symlink's target or an empty string, the zeroed buffer and the size minus
// one supplying the terminator readlink omits.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX] = {};
  return readlink(path.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

/// The program's end of the line, set as the controller's: 9600 8E1, raw.
class HostEnd {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal; if open or
  // tcgetattr fails, the settings are left untouched and Open reports only whether fd_ is valid.
  explicit HostEnd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios settings{};
    if (fd_ < 0 || tcgetattr(fd_, &settings) != 0) return;
    cfmakeraw(&settings);
    // cfmakeraw gives 8 data bits with parity off; PARENB without PARODD turns on even parity, and
    // CLOCAL ignores modem lines.
    settings.c_cflag |= PARENB | CLOCAL | CREAD;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ~HostEnd() { Close(); }
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  bool Open() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) const {
    // True only when a single write takes the whole string.
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  /// Everything up to the first CR LF; what came when the deadline passed.
  std::string ReadReply() const {
    std::string reply;
    // Each round polls for 20 ms and appends up to 64 bytes, so bytes after the first CR LF can
    // end up in the result too.
    WaitUntil([&] {
      pollfd ready{fd_, POLLIN, 0};
      char buffer[64];
      if (poll(&ready, 1, 20) > 0) {
        const ssize_t size = read(fd_, buffer, sizeof buffer);
        if (size > 0) reply.append(buffer, static_cast<std::size_t>(size));
      }
      return reply.find("\r\n") != std::string::npos;
    });
    return reply;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Resetting fd_ keeps the destructor from closing a descriptor already closed.
    fd_ = -1;
  }

 private:
  int fd_;
};

// --- The --link path -----------------------------------------------------------

enum class Before { Nothing, DanglingLink, LinkToAGonePseudoTerminal, LinkToAFile, LinkToADirectory, PlainFile };

struct LinkCase {
  const char* name;
  Before before;
  // True when the simulator is expected to take the path and serve; false when it must refuse with
  // exit 1.
  bool replaced;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkPath : public testing::TestWithParam<LinkCase> {
 protected:
  /// Puts what the case wants at the link's path; returns what must stay
  /// there if the simulator refuses (the link's target, or the file's text).
  std::string Prepare(const std::string& link) {
    switch (GetParam().before) {
      case Before::Nothing:
        return "";
      case Before::DanglingLink:
        EXPECT_EQ(symlink(dir_.File("gone").c_str(), link.c_str()), 0);
        return dir_.File("gone");
      case Before::LinkToAGonePseudoTerminal:
        // The pseudo-terminal must not exist, so the link dangles like one left behind by an ended
        // session.
        EXPECT_NE(access("/dev/pts/999999", F_OK), 0);
        EXPECT_EQ(symlink("/dev/pts/999999", link.c_str()), 0);
        return "/dev/pts/999999";
      case Before::LinkToAFile:
        EXPECT_EQ(symlink("/etc/hostname", link.c_str()), 0);
        return "/etc/hostname";
      case Before::LinkToADirectory:
        EXPECT_EQ(symlink(dir_.Path().c_str(), link.c_str()), 0);
        return dir_.Path();
      case Before::PlainFile:
        std::ofstream(link) << "keep";
        return "keep";
    }
    return "";
  }

  ScratchDir dir_;
};

TEST_P(LinkPath, IsReplacedOnlyWhenItIsAStaleLink) {
  const std::string link = dir_.File("com1");
  const std::string kept = Prepare(link);
  const pid_t pid = e2e::Spawn({e2e::SimulatorBinary(), "--link", link}, dir_.File("out"), dir_.File("err"));
  ASSERT_GT(pid, 0);
  int status = 0;
  if (GetParam().replaced) {
    // Serving is shown by a link that points into /dev/pts and resolves; after SIGTERM the exit
    // must be 0 and the link gone, checked with lstat so a dangling leftover still fails.
    ASSERT_TRUE(WaitUntil([&] { return LinkTarget(link).rfind("/dev/pts/", 0) == 0 && access(link.c_str(), F_OK) == 0; }))
        << e2e::ReadFile(dir_.File("err"));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(e2e::WaitForChild(pid, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat info{};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link outlived the simulator";
    return;
  }
  ASSERT_TRUE(e2e::WaitForChild(pid, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_THAT(e2e::ReadFile(dir_.File("err")), HasSubstr("exists"));
  // A plain file is checked by its text and a link by its target; each must equal what Prepare
  // returned.
  EXPECT_EQ(GetParam().before == Before::PlainFile ? e2e::ReadFile(link) : LinkTarget(link), kept);
}

// The name lambda makes each case's name part of the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkPath,
    testing::Values(LinkCase{"Nothing", Before::Nothing, true}, LinkCase{"DanglingLink", Before::DanglingLink, true},
                    LinkCase{"LinkToAGonePseudoTerminal", Before::LinkToAGonePseudoTerminal, true},
                    LinkCase{"LinkToAFile", Before::LinkToAFile, false},
                    LinkCase{"LinkToADirectory", Before::LinkToADirectory, false},
                    LinkCase{"PlainFile", Before::PlainFile, false}),
    [](const testing::TestParamInfo<LinkCase>& param) { return param.param.name; });

TEST(LinkPathInUse, ASecondSimulatorLeavesTheFirstOnesLinkAlone) {
  ScratchDir dir;
  Simulator first(dir);
  ASSERT_TRUE(first.Started()) << first.Log();
  // The target is recorded before the second start so any change to the first simulator's link is
  // caught.
  const std::string target = LinkTarget(first.Link());
  const pid_t second = e2e::Spawn({e2e::SimulatorBinary(), "--link", first.Link()}, dir.File("out2"), dir.File("err2"));
  ASSERT_GT(second, 0);
  int status = 0;
  ASSERT_TRUE(e2e::WaitForChild(second, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_THAT(e2e::ReadFile(dir.File("err2")), HasSubstr("exists"));
  EXPECT_EQ(LinkTarget(first.Link()), target);
  // The first still serves.
  HostEnd host(first.Link());
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Send("CR\r"));
  // A served "CR" is answered "CC" with CR LF.
  EXPECT_EQ(host.ReadReply(), "CC\r\n");
}

TEST(SimulatorOptions, AnOptionIsNoValue) {
  ScratchDir dir;
  const pid_t pid =
      e2e::Spawn({e2e::SimulatorBinary(), "--link", "--silent"}, dir.File("out"), dir.File("err"));
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_TRUE(e2e::WaitForChild(pid, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_THAT(e2e::ReadFile(dir.File("err")), HasSubstr("--link needs a path, not the option \"--silent\""));
}

// --- Ending on a signal ----------------------------------------------------------

class EndsOnSignal : public testing::TestWithParam<EndSignal> {};

TEST_P(EndsOnSignal, AtOnceWithItsLinkRemovedWhileAReplyIsDue) {
  ScratchDir dir;
  // The 20 s delay keeps the reply to "CR" due when the signal arrives.
  Simulator sim(dir, {"--delay", "20000"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HostEnd host(sim.Link());
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Send("CR\r"));
  // Waiting until the request is recorded makes sure the signal lands while the reply is still
  // pending.
  ASSERT_TRUE(WaitUntil([&] { return sim.Requests() == std::vector<std::string>{"CR"}; }));

  const auto sent = SteadyClock::now();
  int status = 0;
  ASSERT_TRUE(sim.EndWith(GetParam().number, status));
  // Margin: the fault waited out the whole 20 s delay; 5 s is plenty on a loaded machine.
  EXPECT_LT(SteadyClock::now() - sent, 5s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat info{};
  EXPECT_NE(lstat(sim.Link().c_str(), &info), 0) << "the link outlived the simulator";
  ASSERT_TRUE(sim.Settled());
  // The last trace line records the reply that was never sent and why.
  EXPECT_THAT(sim.Trace().back(), HasSubstr("\"undelivered\":\"CC\",\"note\":\"the simulator stopped\""));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndsOnSignal,
                         testing::Values(EndSignal{"Terminate", SIGTERM}, EndSignal{"HangUp", SIGHUP},
                                         EndSignal{"Interrupt", SIGINT}),
                         [](const testing::TestParamInfo<EndSignal>& param) { return param.param.name; });

// --- A program that goes -------------------------------------------------------------

TEST(ProgramThatGoes, LeavesNothingQueuedOrHalfSentBehind) {
  ScratchDir dir;
  Simulator sim(dir, {"--delay", "2000"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  {
    HostEnd gone(sim.Link());
    ASSERT_TRUE(gone.Open());
    // The first is being answered late; three shovel moves queue behind it;
    // the last request is only half sent.
    ASSERT_TRUE(gone.Send("CR\rST 1701\rRS 1701\rST 1701\rRD 17"));
    ASSERT_TRUE(WaitUntil([&] { return sim.Requests().size() == 4; }));
    // Margin: the program goes well within the 2 s the first reply takes.
  }
  // The host end closes as its scope ends, and the simulator must notice and detach.
  ASSERT_TRUE(WaitUntil([&] { return sim.Log().find("program detached") != std::string::npos; })) << sim.Log();
  EXPECT_THAT(sim.Log(), HasSubstr("dropped 3 queued requests and 5 bytes of unfinished input"));
  ASSERT_TRUE(sim.Settled());
  // No exchange may be marked delivered, not even the late reply to "CR".
  for (const Simulator::Exchange& exchange : sim.Exchanges()) EXPECT_FALSE(exchange.delivered) << exchange.request;

  HostEnd next(sim.Link());
  ASSERT_TRUE(next.Open());
  ASSERT_TRUE(next.Send("CQ\r"));
  // Neither the gone program's late "CC" nor an answer to "RD 17CQ".
  EXPECT_EQ(next.ReadReply(), "CF\r\n");
  ASSERT_TRUE(next.Send("RD 1701\r"));
  EXPECT_EQ(next.ReadReply(), "0\r\n") << "a queued shovel move was carried out after its program had gone";
  // Requests after the first four must be exactly the new program's two.
  EXPECT_THAT(sim.RequestsFrom(4), testing::ElementsAre("CQ", "RD 1701"));
}

}  // namespace
