/*
 * Tests TcpLine both through the shared serving fixture and on its own. The tests cover a client
 * that is served while a second one is refused at once, a port that is already listened on and is
 * refused with Winsock's text and code, and a raised stop that ends even a wait without a
 * deadline.
 */
#include "sim/tcp_line_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "sim/serving_test_support.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

using TcpServer = ServingTest;

TEST_F(TcpServer, ServesOneClientAtATimeAndTurnsAwayASecondAtOnce) {
  EXPECT_EQ(line->Address().rfind("tcp://127.0.0.1:", 0), 0u) << line->Address();
  HostEnd first(*line);
  ASSERT_TRUE(first.Send("CR\r"));
  EXPECT_EQ(first.ReadReply(), "CC\r\n");

  HostEnd second(*line);
  ASSERT_TRUE(second.Opened()) << "the connection is taken, then closed";
  (void)second.Send("CQ\r");  // may already meet the close
  bool ended = false;
  // ReadUntilEnd gives up to ten seconds for the close. An empty result with ended set shows the
  // line closed the second connection without passing it anything.
  EXPECT_EQ(second.ReadUntilEnd(10s, ended), "");
  EXPECT_TRUE(ended) << "the second client was left waiting";
  EXPECT_TRUE(WaitForTrace("\"request\":\"CR\""));
  EXPECT_NE(log.str().find("a second TCP client turned away"), std::string::npos) << log.str();

  // The first is still served, and nothing of the second reached the controller.
  ASSERT_TRUE(first.Send("RD DM25\r"));
  EXPECT_EQ(first.ReadReply(), "00021\r\n");
  // Any trace entry that holds the second client's CQ would mean its bytes reached the controller
  // despite the refusal.
  for (const std::string& entry : Trace()) EXPECT_EQ(entry.find("\"request\":\"CQ\""), std::string::npos) << entry;
}

TEST(TcpLine, APortInUseIsRefusedWithWinsocksWordsAndCode) {
  StopSignal stop;
  std::string error;
  const std::unique_ptr<TcpLine> first = TcpLine::Listen(0, stop, error);
  ASSERT_NE(first, nullptr) << error;
  const std::string address = first->Address();
  const std::string port = address.substr(address.rfind(':') + 1);
  // The first line still listens on this port, so a second Listen on it must fail and leave its
  // reason in error.
  EXPECT_EQ(TcpLine::Listen(std::stoi(port), stop, error), nullptr);
  EXPECT_EQ(error.rfind("cannot serve TCP on 127.0.0.1:" + port + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("(Winsock error 10048)"), std::string::npos) << error;  // WSAEADDRINUSE
}

TEST(TcpLine, TheStopEndsAWaitWithoutADeadline) {
  StopSignal stop;
  std::string error;
  const std::unique_ptr<TcpLine> line = TcpLine::Listen(0, stop, error);
  ASSERT_NE(line, nullptr) << error;
  // With no client and no stop, a deadline ten milliseconds away ends the wait as Time.
  EXPECT_EQ(line->Wait(std::chrono::steady_clock::now() + 10ms), Woken::Time);
  stop.Raise();
  EXPECT_EQ(line->Wait(std::nullopt), Woken::Stop);
  EXPECT_EQ(line->Wait(std::nullopt), Woken::Stop) << "the stop stays raised";
}

}  // namespace
}  // namespace sim
