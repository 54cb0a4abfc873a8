// The program reaching the simulator through a network serial server: the
// simulator on a pseudo-terminal with ser2net in front of it (telnet with the
// com port option, or raw TCP), or the simulator's own raw TCP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e_harness.h"
#include "tests/ser2net_server.h"

namespace {

using e2e::ScratchDir;
using e2e::Simulator;
using e2e::Terminal;
using e2e::WaitUntil;
using e2e::Ser2net;
using e2e::FreePort;
using namespace std::chrono_literals;

// A fast lift keeps the moves short on a loaded machine.
const std::vector<std::string> kCarousel = {"--lift-speed", "20000", "--tcp", "0"};

enum class Route { Rfc2217, Ser2netRaw, SimulatorTcp };

struct RouteCase {
  const char* name;
  Route route;
};

const RouteCase kRoutes[] = {{"Rfc2217ThroughSer2net", Route::Rfc2217},
                             {"RawTcpThroughSer2net", Route::Ser2netRaw},
                             {"RawTcpOfTheSimulator", Route::SimulatorTcp}};

std::string RouteName(const testing::TestParamInfo<RouteCase>& param) { return param.param.name; }

class RemoteSession : public testing::Test {
 protected:
  /// The simulator and ser2net; the telnet accepter's own line setting is
  /// `telnetLine`, which the program has to correct through the com port option.
  void StartServers(const std::string& telnetLine = "19200n82") {
    sim_ = std::make_unique<Simulator>(dir_, kCarousel);
    ASSERT_TRUE(sim_->Started()) << sim_->Log();
    ser2net_ = std::make_unique<Ser2net>(dir_, sim_->Link(), telnetLine);
    ASSERT_TRUE(ser2net_->Started()) << ser2net_->Log();
  }

  std::string Url(Route route) const {
    if (route == Route::Rfc2217) return ser2net_->TelnetUrl();
    if (route == Route::Ser2netRaw) return ser2net_->RawUrl();
    const std::string url = e2e::SimulatorTcpUrl(*sim_);
    EXPECT_NE(url, "tcp://127.0.0.1:0") << sim_->Log();
    return url;
  }

  /// The program through the notice and its two prompts.
  void StartProgram(const ScratchDir& dir, const std::string& url, std::unique_ptr<Terminal>& terminal) {
    terminal = std::make_unique<Terminal>(dir, e2e::ServiceCommand(url));
    ASSERT_TRUE(e2e::LogIn(*terminal, "1", "Otto"));
  }

  void WaitForMenu() {
    // The serial number comes from the controller: shown, the link is up.
    ASSERT_TRUE(terminal_->WaitForText("Serial Number            1234", 30s) &&
                terminal_->WaitForText("Shovel Position           IN", 30s))
        << terminal_->ScreenText() << sim_->Log() << ser2net_->Log();
  }

  ScratchDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Ser2net> ser2net_;
  std::unique_ptr<Terminal> terminal_;
};

class RemoteRoutes : public RemoteSession, public testing::WithParamInterface<RouteCase> {};

TEST_P(RemoteRoutes, NoticeMenuLiftKeyAndEscGoOverTheNetworkAsOnALine) {
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartProgram(dir_, Url(GetParam().route), terminal_));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_THAT(terminal_->Output(), testing::HasSubstr("Open Comport 0"));
  const auto exchanges = sim_->Exchanges();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_EQ(exchanges[0].request, "CR");
  EXPECT_EQ(exchanges[0].reply, "CC");

  // The higher transfer position: a safe move, the shovel and turn already in.
  const std::size_t before = sim_->Requests().size();
  terminal_->SendText("F");
  ASSERT_TRUE(sim_->WaitForRequest(before, "WR DM6 2120")) << terminal_->ScreenText();
  ASSERT_TRUE(terminal_->WaitForText("Actual Lift Position    2120")) << terminal_->ScreenText();

  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), 0);
  ASSERT_TRUE(sim_->WaitForLastRequest("CQ")) << sim_->Log();
  // The exit steps close the trace; the live readings before them may lag in it.
  const auto requests = sim_->Requests();
  const auto reset = std::find(requests.rbegin(), requests.rend(), "RS 1603");
  ASSERT_NE(reset, requests.rend());
  EXPECT_EQ(e2e::WithoutReadyPolls(std::vector<std::string>(reset.base() - 1, requests.end())), e2e::kExitSteps);
  // Every request of the session was answered: nothing was lost on the way.
  // The last reply's record follows its last byte, which the program may
  // have read before the simulator wrote it.
  ASSERT_TRUE(sim_->WaitUntilSettled()) << sim_->Log();
  for (const auto& exchange : sim_->Exchanges()) EXPECT_FALSE(exchange.reply.empty()) << exchange.request;
  EXPECT_EQ(sim_->Collisions(), 0);
}

// The menu waits for a key and nothing goes out: the connection's end is
// seen on its socket all the same, and the prompt line names it at once.
TEST_P(RemoteRoutes, AConnectionClosedWhileTheMenuWaitsForAKeyIsNamedWithoutAKey) {
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartProgram(dir_, Url(GetParam().route), terminal_));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const pid_t pid = terminal_->ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WaitsForKey(pid); })) << terminal_->ScreenText();
  if (GetParam().route == Route::SimulatorTcp) {
    sim_->Kill();
  } else {
    ser2net_->Stop(SIGKILL);
  }
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice)) << terminal_->ScreenText();
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WaitsForKey(pid); })) << "back to waiting for a key";
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kLineLostStatus);
}

INSTANTIATE_TEST_SUITE_P(Routes, RemoteRoutes, testing::ValuesIn(kRoutes), RouteName);

TEST_F(RemoteSession, ARefusedConnectionGivesTheFailedOpenAndGoesOnWithoutLink) {
  ASSERT_NO_FATAL_FAILURE(StartServers());
  const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(FreePort());
  ASSERT_NO_FATAL_FAILURE(StartProgram(dir_, nobody, terminal_));
  ASSERT_TRUE(terminal_->WaitForText("Invalid Port Number: 1   E" + std::to_string(ECONNREFUSED)))
      << terminal_->ScreenText();
  terminal_->SendKeys({"Enter"});
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kNoLinkStatus);
  EXPECT_THAT(sim_->Requests(), testing::IsEmpty());
}

struct SecondUserCase {
  const char* name;
  Route route;
  const char* query;  // the second user's latency allowance
};

const SecondUserCase kSecondUsers[] = {
    {"Rfc2217ThroughSer2net", Route::Rfc2217, ""},
    {"RawTcpThroughSer2net", Route::Ser2netRaw, ""},
    {"RawTcpOfTheSimulator", Route::SimulatorTcp, ""},
    // A refusal is seen whatever the allowance: without one, the server's
    // "Port already in use" must not become the reply to "CR".
    {"Rfc2217ThroughSer2netWithoutAllowance", Route::Rfc2217, "?latency=0"},
    {"RawTcpThroughSer2netWithoutAllowance", Route::Ser2netRaw, "?latency=0"},
    {"RawTcpOfTheSimulatorWithoutAllowance", Route::SimulatorTcp, "?latency=0"}};

class SecondUser : public RemoteSession, public testing::WithParamInterface<SecondUserCase> {};

TEST_P(SecondUser, IsTurnedAwayByTheServerWithAFailedOpenAndTheFirstGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartServers());
  const std::string url = Url(GetParam().route);
  ASSERT_NO_FATAL_FAILURE(StartProgram(dir_, url, terminal_));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const std::size_t before = sim_->Requests().size();

  // The server takes the connection and closes it again at once.
  ScratchDir otherDir;
  std::unique_ptr<Terminal> other;
  ASSERT_NO_FATAL_FAILURE(StartProgram(otherDir, url + GetParam().query, other));
  ASSERT_TRUE(other->WaitForText("Invalid Port Number: 1   E" + std::to_string(ECONNRESET))) << other->ScreenText();
  other->SendKeys({"Enter"});
  ASSERT_TRUE(other->WaitForExit(20s)) << other->ScreenText();
  for (const std::string& request : sim_->RequestsFrom(before)) EXPECT_NE(request, "CR");

  terminal_->SendText("F");
  ASSERT_TRUE(terminal_->WaitForText("Actual Lift Position    2120")) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_TRUE(sim_->WaitForLastRequest("CQ"));
}

INSTANTIATE_TEST_SUITE_P(Routes, SecondUser, testing::ValuesIn(kSecondUsers),
                         [](const testing::TestParamInfo<SecondUserCase>& param) { return std::string(param.param.name); });

TEST_F(RemoteSession, AServerThatVanishesLeavesEmptyCommandsThatEscEnds) {
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartProgram(dir_, ser2net_->TelnetUrl(), terminal_));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ser2net_->Stop(SIGKILL);
  const std::size_t before = sim_->Requests().size();
  terminal_->SendText("F");

  // The program idles on the lost connection.
  const pid_t pid = terminal_->ProgramPid();
  ASSERT_GT(pid, 0);
  EXPECT_LT(e2e::CpuShare(pid, 2s), 0.3);
  EXPECT_FALSE(terminal_->Exited());

  // The prompt line names the loss; Esc ends the session, sending nothing.
  ASSERT_TRUE(terminal_->WaitForText(e2e::kLineLostNotice)) << terminal_->ScreenText();
  terminal_->SendKeys({"Escape"});
  ASSERT_TRUE(terminal_->WaitForExit(20s)) << terminal_->ScreenText();
  EXPECT_EQ(terminal_->ExitStatus(), e2e::kLineLostStatus);
  EXPECT_THAT(sim_->RequestsFrom(before), testing::IsEmpty());
  // After the restored terminal, one line names the connection that went.
  const std::string address = ser2net_->TelnetUrl().substr(std::string("rfc2217://").size());
  EXPECT_TRUE(terminal_->WaitForOutput("The connection to the serial server " + address + " was lost at "))
      << terminal_->Output();
}

}  // namespace
