#include "sim/controller.h"

#include <gtest/gtest.h>

#include <bit>

#include "sim/request_framer.h"

namespace sim {
namespace {

class Faults : public ::testing::Test {
 protected:
  std::optional<std::string> Ask(const char* request) { return controller().Answer(request, 0); }
  Controller& controller() {
    if (!controller_) controller_.emplace(model, faults);
    return *controller_;
  }
  FaultSettings faults;
  CarouselModel model{ModelSettings{}};
  std::optional<Controller> controller_;
};

TEST_F(Faults, SilentNeverAnswers) {
  faults.silent = true;
  EXPECT_EQ(Ask("CR"), std::nullopt);
  EXPECT_EQ(Ask("RD 1915"), std::nullopt);
}

TEST_F(Faults, SilentAfterAnswersOnlyTheFirstRequests) {
  faults.silentAfter = 2;
  EXPECT_EQ(Ask("CR"), "CC\r\n");
  EXPECT_EQ(Ask("RD 1915"), "1\r\n");
  EXPECT_EQ(Ask("RD 1915"), std::nullopt);
  EXPECT_EQ(Ask("CR"), std::nullopt);
}

TEST_F(Faults, NoCommAckRefusesOnlyTheCommunicationRequest) {
  faults.noCommAck = true;
  EXPECT_EQ(Ask("CR"), "E1\r\n");
  EXPECT_EQ(Ask("RD DM25"), "00021\r\n");
}

TEST_F(Faults, ErrorRateOneAlwaysAndZeroNeverErrs) {
  faults.errorRate = 1.0;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Ask("RD 1915"), "E1\r\n");
  Controller healthy{model, FaultSettings{}};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(healthy.Answer("RD 1915", 0), "1\r\n");
}

// The host asks again after an error answer: the controller that gave it
// must not have carried the request out, or the motion would come twice.
TEST_F(Faults, ARequestAnsweredWithAnErrorIsNotCarriedOut) {
  faults.errorRate = 1.0;
  EXPECT_EQ(Ask("WR DM6 900"), "E1\r\n");
  EXPECT_EQ(Ask("ST 1701"), "E1\r\n");
  Controller healthy{model, FaultSettings{}};
  EXPECT_EQ(healthy.Answer("RD DM6", 1000), "00000\r\n") << "the lift never left";
  EXPECT_EQ(healthy.Answer("RD T13", 1000).value_or("").substr(0, 1), "1") << "the shovel stays in";
}

TEST_F(Faults, ErrorRateMixesErrorsAndAnswersReproduciblyPerSeed) {
  auto run = [this](uint64_t seed) {
    FaultSettings some;
    some.errorRate = 0.5;
    some.seed = seed;
    Controller sick{model, some};
    std::string pattern;
    for (int i = 0; i < 64; ++i) pattern += sick.Answer("RD 1915", 0) == "E1\r\n" ? 'E' : '.';
    return pattern;
  };
  const std::string first = run(7);
  EXPECT_EQ(first, run(7));
  EXPECT_NE(first, run(8));
  EXPECT_NE(first.find('E'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
}

TEST_F(Faults, GarbleRateOneSpoilsEveryReply) {
  faults.garbleRate = 1.0;
  for (int i = 0; i < 50; ++i) {
    std::optional<std::string> reply = Ask("CR");
    ASSERT_TRUE(reply);
    EXPECT_NE(*reply, "CC\r\n");
  }
}

// Garbled as a receiver that checks parity hands a reply on: one flipped bit
// fails the check and arrives as NUL; two pass it and change one byte by one
// or two of its data bits (one may be the parity bit); noise adds a byte.
TEST_F(Faults, AGarbledReplyIsWhatALineThatChecksParityHandsOn) {
  faults.garbleRate = 1.0;
  const std::string healthy = "CC\r\n";
  int marked = 0, changed = 0, added = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string reply = Ask("CR").value_or("");
    if (reply.size() == healthy.size() + 1) {
      bool oneAdded = false;
      for (std::size_t at = 0; at < reply.size(); ++at) {
        oneAdded = oneAdded || std::string(reply).erase(at, 1) == healthy;
      }
      EXPECT_TRUE(oneAdded) << testing::PrintToString(reply);
      ++added;
      continue;
    }
    ASSERT_EQ(reply.size(), healthy.size()) << testing::PrintToString(reply);
    int differing = 0;
    for (std::size_t at = 0; at < reply.size(); ++at) {
      if (reply[at] == healthy[at]) continue;
      ++differing;
      if (reply[at] == '\0') {
        ++marked;
      } else {
        const int bits = std::popcount(static_cast<unsigned char>(reply[at] ^ healthy[at]));
        EXPECT_TRUE(bits == 1 || bits == 2) << testing::PrintToString(reply);
        ++changed;
      }
    }
    EXPECT_EQ(differing, 1) << testing::PrintToString(reply);
  }
  // Each kind comes, and about half of the flips are caught by the check.
  EXPECT_GT(added, 100);
  EXPECT_GT(marked, 50);
  EXPECT_GT(changed, 50);
}

TEST_F(Faults, HealthyAnswersNameNoFault) {
  EXPECT_EQ(Ask("CR"), "CC\r\n");
  EXPECT_EQ(controller().LastFaults(), "");
  EXPECT_EQ(controller().LastLateness(), 0);
}

TEST_F(Faults, InjectedFaultsAreNamedTogether) {
  faults.errorRate = 1.0;
  faults.garbleRate = 1.0;
  faults.lateRate = 1.0;
  ASSERT_TRUE(Ask("RD 1915"));
  EXPECT_EQ(controller().LastFaults(), "error+garbled+late");
  EXPECT_EQ(controller().LastLateness(), kLateReplyMs);
}

TEST_F(Faults, LateRateDelaysSomeRepliesReproduciblyPerSeed) {
  auto run = [this](uint64_t seed) {
    FaultSettings some;
    some.lateRate = 0.5;
    some.seed = seed;
    Controller slow{model, some};
    std::string pattern;
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(slow.Answer("RD 1915", 0), "1\r\n");  // late, never changed
      pattern += slow.LastLateness() == kLateReplyMs ? 'L' : '.';
    }
    return pattern;
  };
  const std::string first = run(5);
  EXPECT_EQ(first, run(5));
  EXPECT_NE(first.find('L'), std::string::npos);
  EXPECT_NE(first.find('.'), std::string::npos);
}

// A silence is a stretch of time: every request in it goes unanswered and is
// not carried out; the first request after it is served again.
TEST_F(Faults, ASilenceSwallowsEveryRequestUntilItEnds) {
  faults.silenceRate = 1.0;
  faults.silenceMs = 150;
  EXPECT_EQ(controller().Answer("WR DM6 1000", 0), std::nullopt);
  EXPECT_EQ(controller().LastFaults(), "silence");
  EXPECT_EQ(controller().Answer("ST 1701", 149), std::nullopt);
  EXPECT_EQ(controller().LastFaults(), "silence");
  EXPECT_EQ(model.ReadWord(6, 1000), 0);  // the lift was never sent
  EXPECT_FALSE(model.ReadRelay(1701, 1000));
}

TEST_F(Faults, ASilenceEndsAfterItsTime) {
  // Each seed draws its own silences; whichever begins one at 0 keeps it for
  // 150 ms, and a seed that draws none next is heard again at 150 ms.
  bool heardAfterwards = false;
  for (uint64_t seed = 1; seed <= 64; ++seed) {
    FaultSettings some;
    some.silenceRate = 0.5;
    some.silenceMs = 150;
    some.seed = seed;
    CarouselModel fresh{ModelSettings{}};
    Controller c{fresh, some};
    if (c.Answer("CR", 0)) continue;
    EXPECT_EQ(c.Answer("CR", 149), std::nullopt) << seed;
    const std::optional<std::string> after = c.Answer("CR", 150);
    if (after) {
      EXPECT_EQ(*after, "CC\r\n");
      EXPECT_EQ(c.LastFaults(), "");
      heardAfterwards = true;
    }
  }
  EXPECT_TRUE(heardAfterwards);
}

// A client that reads until two consecutive readings agree must get there.
TEST_F(Faults, JitterAltersSettledWordsButLetsTwoReadingsAgree) {
  faults.jitter = true;
  std::vector<std::string> readings;
  for (int i = 0; i < 8; ++i) readings.push_back(*Ask("RD DM25"));
  EXPECT_EQ(readings[0], "00022\r\n");
  EXPECT_EQ(readings[1], "00020\r\n");
  for (std::size_t i = 0; i + 4 < readings.size(); ++i) {  // any five readings
    bool agreed = false;
    for (std::size_t k = i; k < i + 4; ++k) agreed = agreed || readings[k] == readings[k + 1];
    EXPECT_TRUE(agreed) << i;
  }
  EXPECT_NE(std::count(readings.begin(), readings.end(), "00021\r\n"), 0);
}

TEST_F(Faults, JitterLeavesAMovingLiftAlone) {
  faults.jitter = true;
  controller().Answer("WR DM6 1000", 0);
  EXPECT_EQ(controller().Answer("RD DM6", 250), "00500\r\n");
  EXPECT_EQ(controller().Answer("RD DM6", 300), "00600\r\n");
}

struct FramingCase {
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, CutsLinesAtCarriageReturns) {
  RequestFramer framer;
  std::vector<std::string> lines;
  for (const std::string& chunk : GetParam().chunks) {
    for (std::string& line : framer.Feed(chunk)) lines.push_back(std::move(line));
  }
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Framing,
    ::testing::Values(FramingCase{{"CR\r"}, {"CR"}}, FramingCase{{"CR\r\n"}, {"CR"}},
                      FramingCase{{"\nCR\r"}, {"CR"}}, FramingCase{{"C", "R", "\r"}, {"CR"}},
                      FramingCase{{"RD 2\rRD", " 13\r"}, {"RD 2", "RD 13"}},
                      FramingCase{{"CR"}, {}}, FramingCase{{"\r"}, {""}},
                      FramingCase{{std::string(300, 'A') + "\rCR\r"},
                                  {std::string(RequestFramer::kLongestLine, 'A'), "CR"}}));

}  // namespace
}  // namespace sim
