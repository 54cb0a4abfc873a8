#include "sim/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/serving_test_support.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// The serving loop on the platform's own line: a pseudo-terminal on Linux, a
// TCP port under wine. The test plays the program on the other end.
using LineServer = ServingTest;

TEST_F(LineServer, AnswersTheCommunicationRequest) {
  HostEnd host(*line);
  ASSERT_TRUE(host.Opened());
  ASSERT_TRUE(host.Send("CR\r"));
  EXPECT_EQ(host.ReadReply(), "CC\r\n");
  ASSERT_TRUE(host.Send("WR DM6 300\r"));
  EXPECT_EQ(host.ReadReply(), "OK\r\n");
  ASSERT_TRUE(host.Send("RD DM25\r\n"));  // a stray line feed is tolerated
  EXPECT_EQ(host.ReadReply(), "00021\r\n");
}

TEST_F(LineServer, ServesTheNextProgramAfterOneClosed) {
  auto host = std::make_unique<HostEnd>(*line);
  ASSERT_TRUE(host->Send("ST 1701\r"));
  EXPECT_EQ(host->ReadReply(), "OK\r\n");
  host.reset();
  // A program that comes while the last one's leftovers are being dropped
  // may lose its first bytes with them: the next one comes once that is done.
  ASSERT_TRUE(WaitUntilDetached());
  HostEnd next(*line);
  ASSERT_TRUE(next.Send("RD 1701\r"));
  EXPECT_EQ(next.ReadReply(), "1\r\n");  // the carousel kept its state
  EXPECT_NE(log.str().find("program attached"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("program detached"), std::string::npos) << log.str();
}

// A controller that answers late, so that requests queue up behind the one
// being answered.
class LateLineServer : public LineServer {
 protected:
  static constexpr Millis kDelayMs = 1500;
  ServeSettings Settings() const override {
    ServeSettings settings;
    settings.delayMs = kDelayMs;
    return settings;
  }
};

TEST_F(LateLineServer, TracesARequestWhenItComesAndItsReplyWhenItLeaves) {
  HostEnd host(*line);
  ASSERT_TRUE(host.Send("CR\r"));
  ASSERT_TRUE(WaitForTrace("\"request\":\"CR\""));
  // Margin: the reply is due 1.5 s after the request, this look comes at once.
  EXPECT_EQ(Trace().size(), 1u) << Trace().back();
  EXPECT_EQ(host.ReadReply(), "CC\r\n");
  EXPECT_TRUE(WaitForTrace("\"reply\":\"CC\""));
}

TEST_F(LateLineServer, ADetachedProgramsQueuedRequestsAndHalfRequestAreDropped) {
  auto host = std::make_unique<HostEnd>(*line);
  // The first is being answered late; two wait behind it; the last is half sent.
  ASSERT_TRUE(host->Send("CR\rST 1701\rST 1701\rRD 17"));
  ASSERT_TRUE(WaitForTrace("\"request\":\"ST 1701\"", 2));
  // Margin: the program goes well within the 1.5 s the first reply takes.
  host.reset();
  ASSERT_TRUE(WaitUntilDetached());
  const std::vector<std::string> gone = Trace();
  ASSERT_EQ(gone.size(), 6u);
  EXPECT_NE(gone[3].find("\"undelivered\":\"CC\",\"note\":\"the program had gone\""), std::string::npos) << gone[3];
  EXPECT_NE(gone[4].find("\"reply\":null,\"note\":\"dropped: the program had gone\""), std::string::npos) << gone[4];
  EXPECT_NE(gone[5].find("\"reply\":null,\"note\":\"dropped: the program had gone\""), std::string::npos) << gone[5];

  HostEnd next(*line);
  ASSERT_TRUE(next.Send("CQ\r"));
  // Neither the late "CC" nor an answer to "RD 17CQ".
  EXPECT_EQ(next.ReadReply(), "CF\r\n");
  ASSERT_TRUE(next.Send("RD 1701\r"));
  EXPECT_EQ(next.ReadReply(), "0\r\n") << "a queued request was carried out after its program had gone";
}

// A controller that answers every reply late by the fault asked for.
class LateRateLineServer : public LineServer {
 protected:
  FaultSettings Faults() const override {
    FaultSettings faults;
    faults.lateRate = 1.0;
    return faults;
  }
};

TEST_F(LateRateLineServer, ALateReplyComesItsLatenessAfterTheRequestAndIsTracedAsLate) {
  HostEnd host(*line);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.Send("CR\r"));
  EXPECT_EQ(host.ReadReply(), "CC\r\n");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kLateReplyMs));
  EXPECT_TRUE(WaitForTrace("\"reply\":\"CC\",\"fault\":\"late\""));
}

class SlowLineServer : public LineServer {
 protected:
  ServeSettings Settings() const override {
    ServeSettings settings;
    settings.delayMs = 20000;
    return settings;
  }
};

TEST_F(SlowLineServer, StopsAtOnceWhileAReplyIsDue) {
  HostEnd host(*line);
  ASSERT_TRUE(host.Send("CR\r"));
  ASSERT_TRUE(WaitForTrace("\"request\":\"CR\""));
  const auto asked = std::chrono::steady_clock::now();
  StopServing();
  // Margin: the fault waited out the whole 20 s delay; 5 s is plenty on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_TRUE(WaitForTrace("\"undelivered\":\"CC\",\"note\":\"the simulator stopped\""));
}

TEST_F(SlowLineServer, AHostThatFloodsTheQueueLosesTheExcessAndTheTraceCountsIt) {
  HostEnd host(*line);
  // The first request waits out the long delay; the rest arrive meanwhile.
  constexpr std::size_t kSent = 1000;
  std::string flood;
  for (std::size_t i = 0; i < kSent; ++i) flood += "RD DM" + std::to_string(i) + "\r";
  ASSERT_TRUE(host.Send(flood));
  const auto traced = [this] {
    std::size_t requests = 0;
    for (const std::string& entry : Trace()) requests += entry.find("\"request\"") != std::string::npos;
    return requests;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (traced() + server->DroppedRequests() < kSent && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(traced() + server->DroppedRequests(), kSent);
  StopServing();

  // One in hand and a full queue are traced; the rest only as their count.
  std::size_t requests = 0, replies = 0, dropped = 0, mostWaiting = 0;
  for (const std::string& entry : Trace()) {
    if (entry.find("\"request\"") != std::string::npos) ++requests;
    if (entry.find("\"reply\"") != std::string::npos) ++replies;
    mostWaiting = std::max(mostWaiting, requests - replies);
    if (const std::size_t at = entry.find("\"dropped\":"); at != std::string::npos) {
      EXPECT_NE(entry.find("\"event\":\"dropped\""), std::string::npos) << entry;
      dropped += std::stoul(entry.substr(at + 10));
    }
  }
  EXPECT_EQ(requests, Server::kMostQueued + 1);
  EXPECT_EQ(replies, requests) << "every request traced has its reply record";
  EXPECT_EQ(dropped, kSent - requests);
  EXPECT_EQ(server->DroppedRequests(), kSent - requests);
  EXPECT_LE(mostWaiting, Server::kMostQueued + 1);
  EXPECT_NE(log.str().find("request queue full"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace sim
