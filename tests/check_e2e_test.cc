// --check and --list-ports as a technician and a monitoring job run them:
// the real program against the real simulator, which sees every request.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/log_reading.h"

namespace {

using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Bounds every wait on a child or a terminal: Finish counts a run still going after this as a
// failed expectation, and the terminal tests wait this long for an exit.
constexpr auto kRun = 60s;

// Builds the text of a lock file under /run/lock: the PID right-aligned in ten columns, then a
// newline. For PID 1234 that is six blanks, "1234" and "\n".
std::string LockText(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

/// The requests a check may send: CR, the configuration readings, CQ.
bool ReadsOnly(const std::vector<std::string>& requests) {
  // True only if every request is exactly "CR" or "CQ" or starts with "RD DM". "RD 1915" or "WR
  // DM6 3000" makes it false, and an empty list gives true.
  for (const std::string& request : requests) {
    if (request != "CR" && request != "CQ" && request.rfind("RD DM", 0) != 0) return false;
  }
  return true;
}

// The configuration readings a healthy check sends, in order, each data word twice in a row:
// sixteen requests for the eight words printed from Levels to dzXfer. DM109 is S-Nbr and DM22 is
// zXfer, as the JSON output shows.
const std::vector<std::string> kReadings = {
    "RD DM25", "RD DM25", "RD DM29", "RD DM29", "RD DM109", "RD DM109", "RD DM20", "RD DM20",
    "RD DM21", "RD DM21", "RD DM23", "RD DM23", "RD DM22", "RD DM22", "RD DM26", "RD DM26",
};

/// The program run as a job would run it: no terminal, input from /dev/null.
struct Ran {
  // Stays -1 unless Finish fills it in.
  int status = -1;
  // The whole files the child's standard output and error were redirected to, read once the child
  // has ended.
  std::string out, err;
};

// Each test gets a fresh ScratchDir, so the log directory, the out and err files and any config
// tree start empty.
class CheckRun : public ::testing::Test {
 protected:
  void StartSimulator(std::vector<std::string> options = {}) {
    // Put first so every simulator answers S-Nbr with 4711, the value the expected texts contain.
    // The caller's options follow it.
    options.insert(options.begin(), {"--serial", "4711"});
    sim_ = std::make_unique<Simulator>(dir_, options);
    // An ASSERT in a helper only returns from the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
  }

  /// `args` with the environment given (VAR=value words first).
  pid_t Spawn(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
    // The program is started through env, so the log directory and the test's variables apply to
    // the child only. env applies its assignments left to right, so a later word in `environment`
    // can override an earlier one.
    std::vector<std::string> command{"/usr/bin/env", "CAROUSEL_LOG_DIR=" + dir_.File("logs")};
    command.insert(command.end(), environment.begin(), environment.end());
    // Everything after the binary reaches the program as its arguments.
    command.push_back(e2e::ServiceBinary());
    command.insert(command.end(), args.begin(), args.end());
    // Returns as soon as the child has started; Finish waits for it and collects its output.
    return e2e::Spawn(command, dir_.File("out"), dir_.File("err"));
  }

  Ran Finish(pid_t pid) {
    Ran run;
    int status = 0;
    EXPECT_TRUE(e2e::WaitForChild(pid, status, kRun));
    // A normal exit gives its own code. A child ended by a signal gives 128 plus the signal
    // number, as a shell reports it, so SIGTERM (15) becomes 143.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after the wait, so the files hold everything the child wrote.
    run.out = e2e::ReadFile(dir_.File("out"));
    run.err = e2e::ReadFile(dir_.File("err"));
    return run;
  }

  Ran Check(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
    // The default maps COM1 to the simulator. A test that passes its own environment must repeat
    // that mapping if it wants the simulator reached, as the settings-file test does.
    if (environment.empty()) environment.push_back("CAROUSEL_COM1=" + sim_->Link());
    return Finish(Spawn(environment, args));
  }

  // Parses each line of the one log file the run left under logs.
  std::vector<servicelog::JsonObject> Log() const { return e2e::LogLines(e2e::OnlyLogFile(dir_.File("logs"))); }
  /// The reason its end line gives; the line after it is the seal.
  std::string EndReason() const {
    const std::vector<servicelog::JsonObject> lines = Log();
    // Gives an empty reason when the log has fewer than two lines or its last line is no seal, so
    // an expected reason such as "check" fails instead of being read from some other line.
    if (lines.size() < 2 || e2e::Text(lines.back(), "event") != "seal") return "";
    return e2e::Text(lines[lines.size() - 2], "reason");
  }

  // sim_ is declared after dir_, so it is destroyed first: the simulator never outlives the
  // scratch directory it was given.
  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(CheckRun, AHealthyLineAnswersEveryWordWithStatusZeroAndTheTraceHoldsOnlyCrReadsAndCq) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const Ran run = Check({"--check", "1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The exact report, from the opening to the verdict. The values after each word name are the
  // ones the simulator holds.
  EXPECT_THAT(run.out, HasSubstr("Check of COM1 (" + sim_->Link() + ", CAROUSEL_COM1): reads only, moves nothing.\n"
                                 "Open Comport 0\nCommunication Request: \"CC\"\nLevels 21\nCarPos 9\nS-Nbr  4711\n"
                                 "zOfs   300\ndzPlc  150\nzPth   420\nzXfer  2000\ndzXfer 120\n"
                                 "COM1: the controller of carousel 4711 answers; every word was read.\n"));
  // The trace must say what became of each request before the list is read, or late entries would
  // be missing.
  ASSERT_TRUE(sim_->WaitUntilSettled());
  std::vector<std::string> expected{"CR"};
  expected.insert(expected.end(), kReadings.begin(), kReadings.end());
  expected.push_back("CQ");
  // A loaded machine may miss a reply within its 55 ms read, and the request
  // then goes out again: the same requests, in order, each at least as often.
  const std::vector<std::string> sent = sim_->Requests();
  // RunsOf reduces both lists so that repeats caused by a missed reply still match. The loop below
  // also requires each reading at least as often as expected.
  EXPECT_EQ(e2e::RunsOf(sent), e2e::RunsOf(expected)) << testing::PrintToString(sent);
  for (const std::string& reading : kReadings) {
    EXPECT_GE(std::count(sent.begin(), sent.end(), reading), std::count(expected.begin(), expected.end(), reading))
        << reading;
  }
  // A check activates nothing, so no line of the simulator's log contains "activat".
  EXPECT_THAT(sim_->Log(), Not(HasSubstr("activat")));
  EXPECT_EQ(EndReason(), "check");
  EXPECT_THAT(e2e::Events(Log(), "check"),
              ElementsAre("COM1 (" + sim_->Link() + ", CAROUSEL_COM1): reads only, moves nothing"));
  // A check's log says it is one, in its name and in its start line.
  EXPECT_THAT(e2e::OnlyLogFile(dir_.File("logs")), testing::EndsWith("-COM1-check.jsonl"));
  EXPECT_EQ(e2e::Text(Log().front(), "kind"), "check");
}

// A check is part of a visit: its log records the site of the user's
// settings file; the port the file names answers no check.
TEST_F(CheckRun, TheSettingsFilesSiteIsRecordedAndItsPortAndOperatorAreLeftToTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const std::string config = dir_.File("config");
  // Goes through the shell for -p, with the path quoted so blanks or quotes in the scratch path
  // survive.
  ASSERT_EQ(std::system(("mkdir -p " + e2e::Quote(config + "/carousel-service")).c_str()), 0);
  // The file names an operator, a site and port 2. Only the site should show up in the check's
  // log.
  std::ofstream(config + "/carousel-service/settings") << "operator = Tess\nsite = Lab 3\nport = 2\n";
  // The environment is given here, so the COM1 mapping has to be repeated.
  const Ran run = Check({"--check", "1"}, {"XDG_CONFIG_HOME=" + config, "CAROUSEL_COM1=" + sim_->Link()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(e2e::Text(Log().front(), "site"), "Lab 3");
  EXPECT_THAT(e2e::Events(Log(), "operator"), testing::IsEmpty());
}

TEST_F(CheckRun, JsonIsOneDocumentOnStandardOutput) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  // Uses the "--check=1" and "--format" "json" spellings, next to the separate-word forms the
  // other tests use.
  const Ran run = Check({"--check=1", "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A single newline means the whole document is one line on standard output.
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_THAT(run.out, testing::StartsWith("{\"format\":\"carousel-service check\",\"formatVersion\":1,"));
  for (const std::string& part : std::vector<std::string>{
           "\"port\":1", "\"device\":\"" + sim_->Link() + "\"", "\"mapping\":\"CAROUSEL_COM1\"", "\"moves\":\"nothing\"",
        std::string("\"openStatus\":0,\"opened\":true,\"reply\":\"CC\",\"linkUp\":true,\"serialNumber\":4711"),
        std::string("{\"word\":\"S-Nbr\",\"name\":\"serial number\",\"dataWord\":109,\"value\":4711,\"read\":true}"),
        std::string("\"notRead\":[]"), std::string("\"result\":\"answered\",\"exitStatus\":0}")}) {
    EXPECT_THAT(run.out, HasSubstr(part));
  }
  // The human-readable notice still appears, but on standard error, so standard output stays one
  // JSON document.
  EXPECT_THAT(run.err, HasSubstr("reads only, moves nothing"));
}

TEST_F(CheckRun, ASilentLineHasStatusFourAndOnlyCrAndCqWentOut) {
  // The simulator never answers, so not even "CC" comes back.
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent"}));
  const Ran run = Check({"--check", "1"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Communication Request: no answer\nCOM1: no \"CC\" from the controller (no answer).\n"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  // Four attempts each, as the log says; a purge on a loaded pseudo-terminal
  // may drop one before the simulator read it.
  const std::vector<servicelog::JsonObject> log = Log();
  // The frames the log recorded, not the simulator's trace, because a purge may drop one before
  // the simulator reads it.
  EXPECT_EQ(e2e::FramesOf(log), (std::vector<std::string>{"CR", "CR", "CR", "CR", "CQ", "CQ", "CQ", "CQ"}));
  EXPECT_EQ(e2e::FramesDisagree(log, sim_->Requests()), "");
  EXPECT_EQ(EndReason(), "check");
}

TEST_F(CheckRun, WordsThatCouldNotBeReadHaveStatusFiveAndAreNamed) {
  // The controller falls silent after "CR" and the first six words. A loaded
  // machine may miss a reply within its 55 ms read and ask again, which
  // spends the answers sooner: the last two words at least are not read.
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent-after", "13"}));
  const Ran run = Check({"--check", "1", "--format=json"});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  // Any words may come before them, but the notRead list must end with zXfer and dzXfer, and the
  // run must count as not stopped.
  EXPECT_THAT(run.out, testing::ContainsRegex("\"notRead\":\\[(\"[A-Za-z-]+\",)*\"zXfer\",\"dzXfer\"\\],"
                                              "\"stopped\":false,\"result\":\"words not read\""));
  EXPECT_THAT(run.out, HasSubstr("{\"word\":\"zXfer\",\"name\":\"transfer station z\",\"dataWord\":22,\"value\":null,"
                                 "\"read\":false}"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  EXPECT_TRUE(ReadsOnly(sim_->Requests()));
}

TEST_F(CheckRun, WithoutADeviceTheLineDoesNotOpenWithStatusThreeAndNothingIsSent) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  // A path that does not exist, so the open fails with the system's "No such file or directory".
  const Ran run = Check({"--check", "1"}, {"CAROUSEL_COM1=" + dir_.File("no-such-device")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Open Comport 2\nCOM1: the line did not open (E2: No such file or directory); "
                                 "nothing was sent.\n"));
  // Nothing at all reached the simulator, not even "CR".
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(EndReason(), "check");
}

TEST_F(CheckRun, ALineAnotherToolHoldsIsLeftAloneAndItsHolderNamed) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  char pty[4096];
  // The lock file is named after the resolved device. For /dev/pts/7 it becomes
  // /run/lock/LCK..pts_7.
  ASSERT_NE(realpath(sim_->Link().c_str(), pty), nullptr);
  const std::string lockFile = "/run/lock/LCK..pts_" + std::string(pty).substr(std::string("/dev/pts/").size());
  // The test's own PID, so the named holder is a live process.
  std::ofstream(lockFile) << LockText(getpid());
  const Ran run = Check({"--check", "1", "--format", "json"});
  // Removed straight after the run, before any expectation.
  unlink(lockFile.c_str());
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"openStatus\":16,\"opened\":false,\"openError\":\"" + std::string(pty) +
                                 " is in use by process " + std::to_string(getpid()) + " (lock file " + lockFile +
                                 "); it was left alone.\",\"holderPid\":" + std::to_string(getpid())));
  EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(CheckRun, AnEndSignalStopsItWithCqOnTheOpenLine) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent"}));
  const pid_t pid = Spawn({"CAROUSEL_COM1=" + sim_->Link()}, {"--check", "1"});
  // Sent only once the program is inside its first exchange, so a goodbye on an open line is what
  // gets tested.
  ASSERT_TRUE(sim_->WaitForLastRequest("CR")) << sim_->Log();
  kill(pid, SIGTERM);
  const Ran run = Finish(pid);
  // The program ends with the signal's own status, 128 + 15.
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("COM1: stopped by signal 15.\n"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  const std::vector<std::string> requests = sim_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "CQ");
  // One goodbye, a transaction that runs whole: all its attempts on this silent line.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "CQ"), 4) << "after the signal, one goodbye";
  EXPECT_TRUE(ReadsOnly(requests));
  EXPECT_EQ(EndReason(), "signal");
  const std::vector<servicelog::JsonObject> lines = Log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(e2e::Text(lines[lines.size() - 2], "signal"), "SIGTERM") << "the end line, before the seal";
}

TEST_F(CheckRun, EscAtTheTerminalStopsItWithCq) {
  // "CC", then silence: the sixteen readings go unanswered for seconds.
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent-after", "1"}));
  // Runs under a real terminal so Esc can arrive as a key. The log directory is quoted for the
  // shell.
  Terminal terminal(dir_, "CAROUSEL_LOG_DIR='" + dir_.File("logs") + "' " + e2e::ServiceCommand(sim_->Link()) +
                              " --check 1");
  // Waits for the first reading, so the Esc lands while the readings are under way.
  ASSERT_TRUE(sim_->WaitForRequest(0, "RD DM25")) << sim_->Log();
  // Margin: the readings left take over four seconds; the key arrives in milliseconds.
  terminal.SendKeys({"Escape"});
  ASSERT_TRUE(terminal.WaitForExit(kRun)) << terminal.ScreenText();
  EXPECT_EQ(terminal.ExitStatus(), 6) << terminal.ScreenText();
  EXPECT_THAT(terminal.ScreenText(), HasSubstr("reads only"));
  EXPECT_THAT(terminal.ScreenText(), HasSubstr("COM1: stopped by Esc."));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  const std::vector<std::string> requests = sim_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "CQ");
  EXPECT_TRUE(ReadsOnly(requests));
  // At most seven "RD DM25" requests: the reading was abandoned, not retried on and on.
  EXPECT_LT(std::count(requests.begin(), requests.end(), "RD DM25"), 8) << "the readings stopped at the Esc";
  // The last word is never asked for.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "RD DM26"), 0);
  EXPECT_EQ(EndReason(), "Esc");
}

TEST_F(CheckRun, AMalformedPortsFileEndsItWithStatusTwoBeforeAnythingIsSent) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const std::string config = dir_.File("config");
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config + "/carousel-service").c_str(), 0700), 0);
  std::ofstream(config + "/carousel-service/ports") << "# the carousel\nCOM1 = " << sim_->Link() << "\nCOM2 "
                                                    << sim_->Link() << "\n";
  // Both modes read the ports file before anything else and must refuse it the same way.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "1"},
                                               std::vector<std::string>{"--list-ports"}}) {
    const Ran run = Finish(Spawn({"XDG_CONFIG_HOME=" + config}, args));
    EXPECT_EQ(run.status, 2) << args[0];
    // The refusal is on standard error only, with nothing on standard output.
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_EQ(run.err, "carousel-service: " + config +
                           "/carousel-service/ports, line 3: no \"=\" between a port and its address (write \"COM1 = "
                           "/dev/ttyUSB0\")\n")
        << args[0];
  }
  EXPECT_TRUE(sim_->Requests().empty());
}

// A ports file that is there but cannot be read is refused like a malformed
// one: COM1 must not fall back to /dev/ttyS0, which nobody named. One that
// leads to a terminal is refused without being opened, as --list-ports
// promises (an open alone raises a serial line's DTR).
TEST_F(CheckRun, APortsFileThatCannotBeReadOrIsNoFileEndsItWithStatusTwoUntouched) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const std::string config = dir_.File("config");
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config + "/carousel-service").c_str(), 0700), 0);
  const std::string portsFile = config + "/carousel-service/ports";
  const struct {
    const char* name;
    std::string target;
    std::string why;
  } cases[] = {
      {"a link to nowhere", dir_.File("gone"), "cannot be read: a link to nothing (its target is missing)"},
      {"a link to a terminal", sim_->Link(), "not a regular file"},
  };
  for (const auto& c : cases) {
    // symlink fails if the path already exists, so the previous case's link is removed first. On
    // the first pass unlink finds nothing.
    unlink(portsFile.c_str());
    ASSERT_EQ(symlink(c.target.c_str(), portsFile.c_str()), 0);
    // If the simulator's log is unchanged after all three runs, nobody opened its line.
    const std::string simulatorLog = sim_->Log();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "1"},
                                                 std::vector<std::string>{"--list-ports"}}) {
      const Ran run = Finish(Spawn({"XDG_CONFIG_HOME=" + config}, args));
      EXPECT_EQ(run.status, 2) << c.name << ", " << args[0];
      EXPECT_EQ(run.out, "") << c.name << ", " << args[0];
      EXPECT_EQ(run.err, "carousel-service: " + portsFile + ": " + c.why + "\n") << c.name << ", " << args[0];
    }
    // The session too, before its notice.
    ScratchDir sessionDir;
    Terminal session(sessionDir,
                     "XDG_CONFIG_HOME='" + config + "' CAROUSEL_LOG_DIR=off '" + e2e::ServiceBinary() + "'");
    ASSERT_TRUE(session.WaitForExit(kRun)) << session.ScreenText();
    EXPECT_EQ(session.ExitStatus(), 2) << c.name;
    // The message wraps at the 80th column, where the screen keeps no blank.
    const auto withoutBlanks = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
      return text;
    };
    const auto rows = [&] {
      std::string joined;
      for (const std::string& row : session.Screen()) joined += row;
      return withoutBlanks(joined);
    };
    // Polled, because the notice may appear on the screen shortly after the exit was seen.
    EXPECT_TRUE(WaitUntil([&] { return rows().find(withoutBlanks(c.why)) != std::string::npos; }))
        << c.name << ": " << rows();
    EXPECT_EQ(sim_->Log(), simulatorLog) << c.name << ": the simulator's line was opened";
  }
  EXPECT_TRUE(sim_->Requests().empty());
}

// A peer that acknowledges "CR" and then streams digits is no controller:
// nothing it sends is a word as the controller writes it.
TEST_F(CheckRun, APeerThatFloodsDigitsIsNoControllerAndTheCheckFails) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port zero, from the zero-initialised address, lets the kernel pick a free port; getsockname
  // then reads which one.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // Set only after the program has finished, so the peer floods for the whole run.
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string received;
    bool acknowledged = false;
    const std::string digits = "29127291272912729127291272912729127291272912729127";
    while (!done) {
      pollfd ready{connection, POLLIN, 0};
      // A 1 ms poll keeps the loop turning, so the flood continues and `done` is seen soon after
      // it is set.
      if (poll(&ready, 1, 1) > 0) {
        char buffer[256];
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        // The first "CR" ending in a carriage return gets exactly one "CC" reply, so the link
        // counts as up.
        if (!acknowledged && received.find("CR\r") != std::string::npos) {
          acknowledged = true;
          send(connection, "CC\r\n", 4, MSG_NOSIGNAL);
          continue;
        }
      }
      // From then on digits are sent on every pass. MSG_DONTWAIT keeps a full socket buffer from
      // blocking the loop; MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
      if (acknowledged) send(connection, digits.data(), digits.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(connection);
  });
  // The kernel's port, turned back to host order, goes into the address the program is given as
  // COM1.
  const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Ran run = Finish(Spawn({"CAROUSEL_COM1=" + url}, {"--check", "1", "--format", "json"}));
  done = true;
  peer.join();
  close(listener);
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"reply\":\"CC\",\"linkUp\":true,\"serialNumber\":null"));
  // All eight words are unread: none of the flood counted as a word.
  EXPECT_THAT(run.out, HasSubstr("\"notRead\":[\"Levels\",\"CarPos\",\"S-Nbr\",\"zOfs\",\"dzPlc\",\"zPth\",\"zXfer\",\"dzXfer\"]"));
  EXPECT_THAT(run.out, HasSubstr("\"result\":\"words not read\",\"exitStatus\":5"));
}

TEST_F(CheckRun, ListPortsShowsAMappingFromThePortsFileAndALineAnotherProcessHolds) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const std::string config = dir_.File("config");
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config + "/carousel-service").c_str(), 0700), 0);
  const std::string portsFile = config + "/carousel-service/ports";
  std::ofstream(portsFile) << "# the simulator\nCOM2 = " << sim_->Link() << "\n";
  char pty[4096];
  ASSERT_NE(realpath(sim_->Link().c_str(), pty), nullptr);

  Ran run = Finish(Spawn({"XDG_CONFIG_HOME=" + config}, {"--list-ports"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  user's ports file     " + portsFile + " (1 mapping)\n"));
  // The listing resolves the link to its pseudo-terminal and reports it free, with no lock
  // present.
  EXPECT_THAT(run.out, HasSubstr("COM2  " + sim_->Link() + "  (" + portsFile + " line 2)\n      pseudo-terminal " +
                                 pty + ", free\n"));
  // COM1 has no mapping anywhere, so it shows its default device.
  EXPECT_THAT(run.out, HasSubstr("COM1  /dev/ttyS0  (default)\n"));
  EXPECT_TRUE(sim_->Requests().empty()) << "the listing sends nothing";

  // A session holds the line meanwhile: its lock names it.
  Terminal session(dir_, "XDG_CONFIG_HOME='" + config + "' CAROUSEL_LOG_DIR=off '" + e2e::ServiceBinary() + "'");
  // The session takes the line through the answer "2" and stays at its menu while holding it,
  // which is when the second listing runs.
  ASSERT_TRUE(e2e::LogIn(session, "2"));
  ASSERT_TRUE(session.WaitForText(e2e::kMenuPrompt, e2e::kStartUp)) << session.ScreenText();
  const pid_t holder = session.ProgramPid();
  run = Finish(Spawn({"XDG_CONFIG_HOME=" + config}, {"--list-ports"}));
  EXPECT_THAT(run.out, HasSubstr("      pseudo-terminal " + std::string(pty) + ", in use by process " +
                                 std::to_string(holder) + " (lock file /run/lock/LCK..pts_"));
  // Esc at the menu ends the session, which then releases the line.
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForExit(kRun)) << session.ScreenText();
}

TEST_F(CheckRun, BidirectionalControlsInADeviceNameReachNoTerminalRaw) {
  // A right-to-left override would show the rest of the line reversed.
  const std::string device = dir_.File("x\xe2\x80\xae" "0BSUytt");
  const std::string shown = dir_.File("x\\u202e0BSUytt");
  const Ran check = Finish(Spawn({"CAROUSEL_COM1=" + device}, {"--check", "1"}));
  // No device exists at that name, so the line does not open.
  EXPECT_EQ(check.status, 3);
  const Ran ports = Finish(Spawn({"CAROUSEL_COM1=" + device}, {"--list-ports"}));
  const Ran json = Finish(Spawn({"CAROUSEL_COM1=" + device}, {"--check", "1", "--format", "json"}));
  for (const Ran& run : {check, ports, json}) {
    // The raw bytes appear nowhere in the output of any of the three runs.
    EXPECT_EQ(run.out.find("\xe2\x80\xae"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("\xe2\x80\xae"), std::string::npos) << run.err;
  }
  EXPECT_THAT(check.out, HasSubstr("Check of COM1 (" + shown + ", CAROUSEL_COM1)"));
  EXPECT_THAT(ports.out, HasSubstr("COM1  " + shown + "  (environment CAROUSEL_COM1)"));
  EXPECT_THAT(json.out, HasSubstr("\"device\":\"" + dir_.File("x\\u202e0BSUytt") + "\""));
}

TEST_F(CheckRun, ListPortsOffersAPortsFileLineForASerialPortNoPortMaps) {
  // sysfs gives a port type of 0 when no UART is behind /dev/ttyS0. The test needs a real one.
  std::ifstream type("/sys/class/tty/ttyS0/type");
  int uart = 0;
  if (!(type >> uart) || uart == 0) GTEST_SKIP() << "this machine has no UART at /dev/ttyS0";
  // COM1 maps elsewhere: the machine's /dev/ttyS0 is left unmapped, and the
  // first port whose default device is missing is offered for it.
  const Ran run = Finish(Spawn({"XDG_CONFIG_HOME=" + dir_.File("none"), "CAROUSEL_COM1=" + dir_.File("elsewhere")},
                               {"--list-ports"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("COM1  " + dir_.File("elsewhere") + "  (environment CAROUSEL_COM1)\n      missing\n"));
  // The first port whose default device is missing is offered for the free line, here COM2.
  EXPECT_THAT(run.out, HasSubstr("Serial lines no port maps, each with the line of a ports file that would map it:\n"
                                 "  /dev/ttyS0  (serial line, free)\n      COM2 = /dev/ttyS0\n"));
}

}  // namespace
