// carousel-sim's own lines, as a real process: a TCP client that floods it
// costs bounded memory and trace, and a serial port it serves on is locked
// like the program's lines.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"

namespace {

using e2e::ScratchDir;
using e2e::Simulator;
using e2e::WaitUntil;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Starts carousel-sim as a child process and checks its own lines from outside. The TCP test reads
// the listening address from the simulator's log, waiting until the logged line ends so a
// half-written address is never cut out. It then floods the client socket with "CR" requests and
// reads the trace, where a request line counts one and any other line adds its "dropped" field, to
// check that every request is accounted for and at most 65 were waiting at once. The serial tests
// serve a pseudo-terminal and check its lock file under /run/lock: it is written, refused, kept,
// replaced or removed depending on who holds it and how the simulator ends.
std::string TcpAddress(const Simulator& sim) {
  const std::string marker = "serving raw TCP on tcp://";
  std::string log;
  WaitUntil([&] {
    log = sim.Log();
    return log.find(marker) != std::string::npos && log.find('\n', log.find(marker)) != std::string::npos;
  });
  const std::size_t at = log.find(marker);
  if (at == std::string::npos) return "";
  return log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
}

int Connect(const std::string& hostPort) {
  const int port = std::atoi(hostPort.substr(hostPort.rfind(':') + 1).c_str());
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// The number after `"name":` in a trace line; 0 when there is none.
long NumberField(const std::string& line, const std::string& name) {
  const std::size_t at = line.find("\"" + name + "\":");
  // The offset skips the name plus its two quotes and colon: for name "dropped" and the line
  // {"dropped":12}, atol starts at "12" and returns 12.
  return at == std::string::npos ? 0 : std::atol(line.c_str() + at + name.size() + 3);
}

TEST(SimulatorTcp, AClientThatFloodsTheQueueLosesTheExcessAndTheTraceCountsEveryDrop) {
  ScratchDir dir;
  // Port 0 leaves the choice of port to the system, which is why the address is read back from the
  // log rather than known in advance.
  Simulator sim(dir, {"--tcp", "0"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string address = TcpAddress(sim);
  ASSERT_FALSE(address.empty()) << sim.Log();
  const int client = Connect(address);
  ASSERT_GE(client, 0);
  // Flooding only after the simulator logs the connection makes sure the bytes go to a served
  // client.
  ASSERT_TRUE(WaitUntil([&] { return sim.Log().find("TCP client connected") != std::string::npos; })) << sim.Log();

  // As fast as the socket takes them: far more requests than a controller
  // answers in the time.
  constexpr std::size_t kRequests = 300000;
  std::string flood;
  // 300000 requests of three bytes each make a 900000-byte buffer, far more than one send takes,
  // so the loop below resends the rest after each partial write.
  for (std::size_t i = 0; i < kRequests; ++i) flood += "CR\r";
  std::size_t sent = 0;
  while (sent < flood.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the test; a result of zero or less means the simulator dropped the client.
    const ssize_t n = send(client, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "the simulator let the client go: " << sim.Log();
    sent += static_cast<std::size_t>(n);
  }
  // Every request the simulator took in is traced or counted as it goes.
  const auto accounted = [&] {
    long count = 0;
    for (const std::string& line : sim.Trace()) {
      count += line.find("\"request\":") != std::string::npos ? 1 : NumberField(line, "dropped");
    }
    return count;
  };
  EXPECT_TRUE(WaitUntil([&] { return accounted() == static_cast<long>(kRequests); }))
      << accounted() << " of " << kRequests;
  // Closing, then waiting for "TCP client left" and for the simulator to settle before SIGTERM
  // lets the final trace hold every reply and drop count.
  close(client);
  ASSERT_TRUE(WaitUntil([&] { return sim.Log().find("TCP client left") != std::string::npos; })) << sim.Log();
  ASSERT_TRUE(sim.WaitUntilSettled());
  int status = 0;
  ASSERT_TRUE(sim.EndWith(SIGTERM, status));

  std::size_t requests = 0, replies = 0, mostWaiting = 0;
  long dropped = 0;
  for (const std::string& line : sim.Trace()) {
    if (line.find("\"request\":") != std::string::npos) ++requests;
    if (line.find("\"reply\":") != std::string::npos) ++replies;
    // The peak of requests traced minus replies traced, in trace order: after 65 requests and no
    // replies it is 65.
    if (requests > replies) mostWaiting = std::max(mostWaiting, requests - replies);
    dropped += NumberField(line, "dropped");
  }
  EXPECT_EQ(requests + static_cast<std::size_t>(dropped), kRequests) << "every request is traced or counted";
  EXPECT_EQ(replies, requests);
  EXPECT_GT(dropped, 0);
  // One in hand and the queue's 64 behind it, no more.
  EXPECT_LE(mostWaiting, 65u);
  EXPECT_THAT(sim.Log(), HasSubstr("requests dropped at a full queue"));
}

/// A pseudo-terminal whose slave stands in for a serial port.
class SerialPort {
 public:
  // path_ stays empty if opening, granting or unlocking fails, and SetUp rejects that; the master
  // is kept open so the slave path exists for the object's lifetime.
  SerialPort() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~SerialPort() {
    if (master_ >= 0) close(master_);
  }
  const std::string& Path() const { return path_; }
  /// Its lock file, as every serial tool of the machine names it.
  std::string LockFile() const { return "/run/lock/LCK..pts_" + path_.substr(std::string("/dev/pts/").size()); }

 private:
  int master_ = -1;
  std::string path_;
};

bool Exists(const std::string& path) {
  // lstat rather than stat, so a lock that is itself a dangling symlink still counts as present.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string LockHolder(const std::string& path) { return e2e::ReadFile(path); }

std::string LockText(long pid) {
  char text[16];
  // The pid is right-aligned in ten characters and ends in a newline, e.g. 4321 gives "
  // 4321\n"; lock contents are compared with this text exactly.
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

/// The id of a process that has ended.
long GoneProcess() {
  const pid_t pid = fork();
  // The child exits at once and is reaped, so the returned id no longer names a live process.
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class SimulatorDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(port_.Path().empty()); }
  // Removes any lock a failed test left, so the next test starts with a free port.
  void TearDown() override { unlink(port_.LockFile().c_str()); }

  /// carousel-sim on the port; its pid, its log in `log`.
  pid_t Start(const std::string& log) {
    // The simulator's standard output goes to sim.out and its log to the path given.
    return e2e::Spawn({e2e::SimulatorBinary(), "--device", port_.Path()}, dir_.File("sim.out"), log);
  }

  ScratchDir dir_;
  SerialPort port_;
};

TEST_F(SimulatorDevice, ServesWithTheLinesLockAndRemovesItAtTheEnd) {
  const std::string log = dir_.File("sim.log");
  const pid_t sim = Start(log);
  ASSERT_GT(sim, 0);
  ASSERT_TRUE(WaitUntil([&] { return e2e::ReadFile(log).find("serving on") != std::string::npos; }))
      << e2e::ReadFile(log);
  // The lock must hold the running simulator's pid in the LockText format.
  EXPECT_EQ(LockHolder(port_.LockFile()), LockText(sim));

  // A second simulator on the same port is turned away, naming the first.
  const std::string secondLog = dir_.File("second.log");
  const pid_t second = Start(secondLog);
  int status = 0;
  ASSERT_TRUE(e2e::WaitForChild(second, status));
  // Exit status 1 is the refusal; the log must name the holder's pid and the lock file.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(e2e::ReadFile(secondLog), HasSubstr(port_.Path() + " is in use by process " + std::to_string(sim) +
                                                  " (lock file " + port_.LockFile() + ")"));

  kill(sim, SIGTERM);
  ASSERT_TRUE(e2e::WaitForChild(sim, status));
  EXPECT_FALSE(Exists(port_.LockFile())) << "the lock goes with the simulator";
}

TEST_F(SimulatorDevice, AFatalFaultLeavesNoLockBehind) {
  const std::string log = dir_.File("sim.log");
  const pid_t sim = Start(log);
  ASSERT_GT(sim, 0);
  ASSERT_TRUE(WaitUntil([&] { return Exists(port_.LockFile()); })) << e2e::ReadFile(log);
  // A fatal signal still must not leave the lock: the status must show death by SIGSEGV and the
  // file must be gone.
  kill(sim, SIGSEGV);
  int status = 0;
  ASSERT_TRUE(e2e::WaitForChild(sim, status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  EXPECT_FALSE(Exists(port_.LockFile()));
}

TEST_F(SimulatorDevice, APortAnotherToolHoldsIsLeftAloneAndAStaleLockIsRemoved) {
  {
    // The test's own pid is a live process, so this lock looks held by another tool and the
    // simulator must refuse without touching it.
    std::ofstream(port_.LockFile()) << LockText(getpid());
    const std::string log = dir_.File("held.log");
    const pid_t sim = Start(log);
    int status = 0;
    ASSERT_TRUE(e2e::WaitForChild(sim, status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_THAT(e2e::ReadFile(log), HasSubstr("is in use by process " + std::to_string(getpid())));
    EXPECT_EQ(LockHolder(port_.LockFile()), LockText(getpid())) << "someone else's lock stays";
  }
  const long gone = GoneProcess();
  // A lock naming a reaped process is stale; the simulator must remove it, say so in its log, and
  // write its own pid.
  std::ofstream(port_.LockFile()) << LockText(gone);
  const std::string log = dir_.File("stale.log");
  const pid_t sim = Start(log);
  ASSERT_TRUE(WaitUntil([&] { return e2e::ReadFile(log).find("serving on") != std::string::npos; }))
      << e2e::ReadFile(log);
  EXPECT_THAT(e2e::ReadFile(log), HasSubstr("removed the stale lock file " + port_.LockFile() + " of process " +
                                            std::to_string(gone) + ", which is gone"));
  EXPECT_EQ(LockHolder(port_.LockFile()), LockText(sim));
  kill(sim, SIGTERM);
  int status = 0;
  ASSERT_TRUE(e2e::WaitForChild(sim, status));
}

}  // namespace
