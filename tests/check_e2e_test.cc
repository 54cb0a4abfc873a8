// --check and --list-ports as a technician and a monitoring job run them:
// the real program against the real simulator, which sees every request.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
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

constexpr auto kRun = 60s;

std::string LockText(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

/// The requests a check may send: CR, the configuration readings, CQ.
bool ReadsOnly(const std::vector<std::string>& requests) {
  for (const std::string& request : requests) {
    if (request != "CR" && request != "CQ" && request.rfind("RD DM", 0) != 0) return false;
  }
  return true;
}

const std::vector<std::string> kReadings = {
    "RD DM25", "RD DM25", "RD DM29", "RD DM29", "RD DM109", "RD DM109", "RD DM20", "RD DM20",
    "RD DM21", "RD DM21", "RD DM23", "RD DM23", "RD DM22", "RD DM22", "RD DM26", "RD DM26",
};

/// The program run as a job would run it: no terminal, input from /dev/null.
struct Ran {
  int status = -1;
  std::string out, err;
};

class CheckRun : public ::testing::Test {
 protected:
  void StartSimulator(std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--serial", "4711"});
    sim_ = std::make_unique<Simulator>(dir_, options);
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
  }

  /// `args` with the environment given (VAR=value words first).
  pid_t Spawn(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
    std::vector<std::string> command{"/usr/bin/env", "CAROUSEL_LOG_DIR=" + dir_.File("logs")};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(e2e::ServiceBinary());
    command.insert(command.end(), args.begin(), args.end());
    return e2e::Spawn(command, dir_.File("out"), dir_.File("err"));
  }

  Ran Finish(pid_t pid) {
    Ran run;
    int status = 0;
    EXPECT_TRUE(e2e::WaitForChild(pid, status, kRun));
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = e2e::ReadFile(dir_.File("out"));
    run.err = e2e::ReadFile(dir_.File("err"));
    return run;
  }

  Ran Check(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
    if (environment.empty()) environment.push_back("CAROUSEL_COM1=" + sim_->Link());
    return Finish(Spawn(environment, args));
  }

  std::vector<servicelog::JsonObject> Log() const { return e2e::LogLines(e2e::OnlyLogFile(dir_.File("logs"))); }
  /// The reason its end line gives; the line after it is the seal.
  std::string EndReason() const {
    const std::vector<servicelog::JsonObject> lines = Log();
    if (lines.size() < 2 || e2e::Text(lines.back(), "event") != "seal") return "";
    return e2e::Text(lines[lines.size() - 2], "reason");
  }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(CheckRun, AHealthyLineAnswersEveryWordWithStatusZeroAndTheTraceHoldsOnlyCrReadsAndCq) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const Ran run = Check({"--check", "1"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Check of COM1 (" + sim_->Link() + ", CAROUSEL_COM1): reads only, moves nothing.\n"
                                 "Open Comport 0\nCommunication Request: \"CC\"\nLevels 21\nCarPos 9\nS-Nbr  4711\n"
                                 "zOfs   300\ndzPlc  150\nzPth   420\nzXfer  2000\ndzXfer 120\n"
                                 "COM1: the controller of carousel 4711 answers; every word was read.\n"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  std::vector<std::string> expected{"CR"};
  expected.insert(expected.end(), kReadings.begin(), kReadings.end());
  expected.push_back("CQ");
  EXPECT_EQ(sim_->Requests(), expected);
  EXPECT_THAT(sim_->Log(), Not(HasSubstr("activat")));
  EXPECT_EQ(EndReason(), "check");
  EXPECT_THAT(e2e::Events(Log(), "check"),
              ElementsAre("COM1 (" + sim_->Link() + ", CAROUSEL_COM1): reads only, moves nothing"));
  // A check's log says it is one, in its name and in its start line.
  EXPECT_THAT(e2e::OnlyLogFile(dir_.File("logs")), testing::EndsWith("-COM1-check.jsonl"));
  EXPECT_EQ(e2e::Text(Log().front(), "kind"), "check");
}

TEST_F(CheckRun, JsonIsOneDocumentOnStandardOutput) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const Ran run = Check({"--check=1", "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_THAT(run.out, testing::StartsWith("{\"format\":\"carousel-service check\",\"formatVersion\":1,"));
  for (const std::string& part : std::vector<std::string>{
           "\"port\":1", "\"device\":\"" + sim_->Link() + "\"", "\"mapping\":\"CAROUSEL_COM1\"", "\"moves\":\"nothing\"",
        std::string("\"openStatus\":0,\"opened\":true,\"reply\":\"CC\",\"linkUp\":true,\"serialNumber\":4711"),
        std::string("{\"word\":\"S-Nbr\",\"name\":\"serial number\",\"dataWord\":109,\"value\":4711,\"read\":true}"),
        std::string("\"notRead\":[]"), std::string("\"result\":\"answered\",\"exitStatus\":0}")}) {
    EXPECT_THAT(run.out, HasSubstr(part));
  }
  EXPECT_THAT(run.err, HasSubstr("reads only, moves nothing"));
}

TEST_F(CheckRun, ASilentLineHasStatusFourAndOnlyCrAndCqWentOut) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent"}));
  const Ran run = Check({"--check", "1"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Communication Request: no answer\nCOM1: no \"CC\" from the controller (no answer).\n"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  EXPECT_EQ(sim_->Requests(), (std::vector<std::string>{"CR", "CR", "CR", "CR", "CQ", "CQ", "CQ", "CQ"}));
  EXPECT_EQ(EndReason(), "check");
}

TEST_F(CheckRun, WordsThatCouldNotBeReadHaveStatusFiveAndAreNamed) {
  // The controller falls silent after "CR" and the first six words.
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent-after", "13"}));
  const Ran run = Check({"--check", "1", "--format=json"});
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"notRead\":[\"zXfer\",\"dzXfer\"],\"stopped\":false,\"result\":\"words not read\""));
  EXPECT_THAT(run.out, HasSubstr("{\"word\":\"zXfer\",\"name\":\"transfer station z\",\"dataWord\":22,\"value\":null,"
                                 "\"read\":false}"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  EXPECT_TRUE(ReadsOnly(sim_->Requests()));
}

TEST_F(CheckRun, WithoutADeviceTheLineDoesNotOpenWithStatusThreeAndNothingIsSent) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  const Ran run = Check({"--check", "1"}, {"CAROUSEL_COM1=" + dir_.File("no-such-device")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Open Comport 2\nCOM1: the line did not open (E2: No such file or directory); "
                                 "nothing was sent.\n"));
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(EndReason(), "check");
}

TEST_F(CheckRun, ALineAnotherToolHoldsIsLeftAloneAndItsHolderNamed) {
  ASSERT_NO_FATAL_FAILURE(StartSimulator());
  char pty[4096];
  ASSERT_NE(realpath(sim_->Link().c_str(), pty), nullptr);
  const std::string lockFile = "/run/lock/LCK..pts_" + std::string(pty).substr(std::string("/dev/pts/").size());
  std::ofstream(lockFile) << LockText(getpid());
  const Ran run = Check({"--check", "1", "--format", "json"});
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
  ASSERT_TRUE(sim_->WaitForLastRequest("CR")) << sim_->Log();
  kill(pid, SIGTERM);
  const Ran run = Finish(pid);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("COM1: stopped by signal 15.\n"));
  ASSERT_TRUE(sim_->WaitUntilSettled());
  const std::vector<std::string> requests = sim_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "CQ");
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "CQ"), 1) << "after the signal, one goodbye";
  EXPECT_TRUE(ReadsOnly(requests));
  EXPECT_EQ(EndReason(), "signal");
}

TEST_F(CheckRun, EscAtTheTerminalStopsItWithCq) {
  // "CC", then silence: the sixteen readings go unanswered for seconds.
  ASSERT_NO_FATAL_FAILURE(StartSimulator({"--silent-after", "1"}));
  Terminal terminal(dir_, "CAROUSEL_LOG_DIR='" + dir_.File("logs") + "' " + e2e::ServiceCommand(sim_->Link()) +
                              " --check 1");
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
  EXPECT_LT(std::count(requests.begin(), requests.end(), "RD DM25"), 8) << "the readings stopped at the Esc";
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
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "1"},
                                               std::vector<std::string>{"--list-ports"}}) {
    const Ran run = Finish(Spawn({"XDG_CONFIG_HOME=" + config}, args));
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_EQ(run.err, "carousel-service: " + config +
                           "/carousel-service/ports, line 3: no \"=\" between a port and its address (write \"COM1 = "
                           "/dev/ttyUSB0\")\n")
        << args[0];
  }
  EXPECT_TRUE(sim_->Requests().empty());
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
  EXPECT_THAT(run.out, HasSubstr("COM2  " + sim_->Link() + "  (" + portsFile + " line 2)\n      pseudo-terminal " +
                                 pty + ", free\n"));
  EXPECT_THAT(run.out, HasSubstr("COM1  /dev/ttyS0  (default)\n"));
  EXPECT_TRUE(sim_->Requests().empty()) << "the listing sends nothing";

  // A session holds the line meanwhile: its lock names it.
  Terminal session(dir_, "XDG_CONFIG_HOME='" + config + "' CAROUSEL_LOG_DIR=off '" + e2e::ServiceBinary() + "'");
  ASSERT_TRUE(e2e::LogIn(session, "2"));
  ASSERT_TRUE(session.WaitForText(e2e::kMenuPrompt, e2e::kStartUp)) << session.ScreenText();
  const pid_t holder = session.ProgramPid();
  run = Finish(Spawn({"XDG_CONFIG_HOME=" + config}, {"--list-ports"}));
  EXPECT_THAT(run.out, HasSubstr("      pseudo-terminal " + std::string(pty) + ", in use by process " +
                                 std::to_string(holder) + " (lock file /run/lock/LCK..pts_"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForExit(kRun)) << session.ScreenText();
}

TEST_F(CheckRun, BidirectionalControlsInADeviceNameReachNoTerminalRaw) {
  // A right-to-left override would show the rest of the line reversed.
  const std::string device = dir_.File("x\xe2\x80\xae" "0BSUytt");
  const std::string shown = dir_.File("x\\u202e0BSUytt");
  const Ran check = Finish(Spawn({"CAROUSEL_COM1=" + device}, {"--check", "1"}));
  EXPECT_EQ(check.status, 3);
  const Ran ports = Finish(Spawn({"CAROUSEL_COM1=" + device}, {"--list-ports"}));
  const Ran json = Finish(Spawn({"CAROUSEL_COM1=" + device}, {"--check", "1", "--format", "json"}));
  for (const Ran& run : {check, ports, json}) {
    EXPECT_EQ(run.out.find("\xe2\x80\xae"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("\xe2\x80\xae"), std::string::npos) << run.err;
  }
  EXPECT_THAT(check.out, HasSubstr("Check of COM1 (" + shown + ", CAROUSEL_COM1)"));
  EXPECT_THAT(ports.out, HasSubstr("COM1  " + shown + "  (environment CAROUSEL_COM1)"));
  EXPECT_THAT(json.out, HasSubstr("\"device\":\"" + dir_.File("x\\u202e0BSUytt") + "\""));
}

TEST_F(CheckRun, ListPortsOffersAPortsFileLineForASerialPortNoPortMaps) {
  std::ifstream type("/sys/class/tty/ttyS0/type");
  int uart = 0;
  if (!(type >> uart) || uart == 0) GTEST_SKIP() << "this machine has no UART at /dev/ttyS0";
  // COM1 maps elsewhere: the machine's /dev/ttyS0 is left unmapped, and the
  // first port whose default device is missing is offered for it.
  const Ran run = Finish(Spawn({"XDG_CONFIG_HOME=" + dir_.File("none"), "CAROUSEL_COM1=" + dir_.File("elsewhere")},
                               {"--list-ports"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("COM1  " + dir_.File("elsewhere") + "  (environment CAROUSEL_COM1)\n      missing\n"));
  EXPECT_THAT(run.out, HasSubstr("Serial lines no port maps, each with the line of a ports file that would map it:\n"
                                 "  /dev/ttyS0  (serial line, free)\n      COM2 = /dev/ttyS0\n"));
}

}  // namespace
