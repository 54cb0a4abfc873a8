// One table of line behaviours, run against the in-memory line (the fake
// transport on its manual clock) and every real line of the system
// (line_contract_test.h): the fake must behave like the real lines. Each rig
// plays the controller at the far end.
//
// The real rigs wait for state (bytes waiting at the line, a wait begun),
// never for time. Their reads that are meant to catch a split or late reply
// wait long (seconds), so that a busy machine cannot tear the case apart.
#include "serial/line_contract_test.h"

#include <gtest/gtest.h>

#include <utility>

#include "hostlink/host_link.h"
#include "serial/policy/reply_line.h"
#include "serial/port_table.h"
#include "serial/testing/fake_transport_test_support.h"

namespace serial::contract {
namespace {

class FakeRig : public LineRig {
 public:
  FakeRig() {
    auto owned = std::make_unique<FakeTransport>(clock_);
    wire_ = owned.get();
    line_ = std::make_unique<ReplyLine>(std::move(owned), wire_->Stop(), clock_);
  }
  Port& Line() override { return *line_; }
  Instant Now() override { return clock_.Now(); }
  void Send(const std::string& bytes) override { wire_->Arrive(bytes); }
  void AwaitWaiting(std::size_t) override {}
  void SendSplit(const std::string& first, const std::string& second) override {
    wire_->Arrive(first, clock_.Now() + 5ms);
    wire_->Arrive(second, clock_.Now() + 15ms);
  }
  void Flood() override { wire_->Flood(std::string(64, 'x'), clock_.Now(), 1ms); }
  void Vanish() override { wire_->Lose(); }
  void StopWhenWaiting() override { wire_->StopAt(clock_.Now() + 30ms); }
  std::string Sent(std::size_t) override { return wire_->Written(); }
  void AnswerWith(std::function<std::string(const std::string&)> answer) override {
    wire_->OnWrite([this, answer](std::string_view bytes) { wire_->Arrive(book_.Take(bytes, answer)); });
  }
  std::vector<std::string> Answered() override { return book_.Requests(); }

 private:
  RequestBook book_;
  ManualLineClock clock_;
  FakeTransport* wire_;
  std::unique_ptr<ReplyLine> line_;
};

class LineBehaviour : public testing::TestWithParam<RigCase> {
 protected:
  void SetUp() override {
    rig_ = GetParam().make();
    ASSERT_NE(rig_, nullptr) << "no " << GetParam().name << " line to try";
  }
  void TearDown() override { rig_.reset(); }

  Millis Since(Instant start) { return std::chrono::duration_cast<Millis>(rig_->Now() - start); }
  Port& Line() { return rig_->Line(); }

  std::unique_ptr<LineRig> rig_;
};

TEST_P(LineBehaviour, ARequestGoesOutUnchangedAndItsReplyEndsTheReadAtCrLf) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  EXPECT_EQ(rig_->Sent(7), "RD DM6\r");
  rig_->Send("02000\r\n");
  EXPECT_EQ(Line().Read(kReadBytes, 10s), "02000\r\n");
}

// A byte the receiver marked with a parity error reads as NUL: the line hands
// it on where it stood, for the link to see the reply was garbled.
TEST_P(LineBehaviour, AByteMarkedWithAParityErrorComesThroughWhereItStood) {
  const std::string marked("1\0\r\n", 4);
  ASSERT_TRUE(Line().Write("RD 6902\r"));
  rig_->Send(marked);
  EXPECT_EQ(Line().Read(kReadBytes, 10s), marked);
}

TEST_P(LineBehaviour, ALateReplyIsLetInAndDroppedBeforeTheNextRequest) {
  ASSERT_TRUE(Line().Write("RD 1915\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send("1\r\n");  // after the read gave up
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(3));
  Line().Purge();
  EXPECT_EQ(Line().DroppedBytes(), 3u);
  ASSERT_TRUE(Line().Write("RD 1916\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "") << "the late answer to the earlier request";
}

TEST_P(LineBehaviour, ACompleteLateReplyIsHandedBackBetweenAttempts) {
  ASSERT_TRUE(Line().Write("WR DM50 52\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send("OK\r\n");
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(4));
  EXPECT_EQ(Line().DropStray(), "OK\r\n");
  EXPECT_EQ(Line().DroppedBytes(), 0u);
}

// Between two attempts of a write, what came after its read is handed back
// as it came, damaged or not: the link decides whether the write was answered.
TEST_P(LineBehaviour, WhatCameAfterAWritesReadIsHandedBackAsItCame) {
  const std::string damaged("OK\r\0\n", 5);
  ASSERT_TRUE(Line().Write("WR DM50 52\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send(damaged);
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(damaged.size()));
  EXPECT_EQ(Line().AwaitLateReply(), damaged);
  EXPECT_EQ(Line().DroppedBytes(), 0u);
  // Nothing owed and nothing come: nothing, at once.
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().AwaitLateReply(), "");
  EXPECT_LT(Since(start), 2s);
}

TEST_P(LineBehaviour, ASplitReplyIsJoinedIntoOneRead) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  rig_->SendSplit("02", "000\r\n");
  EXPECT_EQ(Line().Read(kReadBytes, 5s), "02000\r\n");
}

TEST_P(LineBehaviour, SilenceEndsTheReadAfterItsTimeOutAndTheGrace) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().Read(kReadBytes, 55ms), "");
  EXPECT_GE(Since(start), 55ms + kReplyGrace);
  EXPECT_EQ(Line().LostAt(), std::nullopt);
}

TEST_P(LineBehaviour, AFloodFillsAReadAndTheDrainBeforeTheNextRequestIsBounded) {
  rig_->Flood();
  // The flood has reached the line (through a relay, a loaded machine may
  // take longer than one read to bring its first bytes).
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(kReadBytes));
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 55ms), std::string(kReadBytes, 'x'));
  const Instant start = rig_->Now();
  Line().Purge();
  // The drain ends at its longest, whatever keeps coming (a busy machine may
  // add to the real lines' figure, never seconds).
  EXPECT_LT(Since(start), kLongestDrain + 2s);
  EXPECT_EQ(Line().DropStray(), "");
}

TEST_P(LineBehaviour, ALostDeviceIsNotedAndReadsLikeASilentLine) {
  ASSERT_TRUE(Line().Write("CR\r"));
  rig_->Vanish();
  Line().Purge();
  Line().Write("CR\r");
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().Read(kReadBytes, 55ms), "");
  EXPECT_GE(Since(start), 55ms + kReplyGrace);
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  EXPECT_TRUE(Line().LostAt().has_value());
  EXPECT_FALSE(Line().Write("CQ\r"));
}

// While nothing reads the line (the menu waits for a key) its loss is still
// seen: the real lines give a handle that fires on a hang-up or a closed
// connection, never for data, and a look finds the loss without taking a byte.
TEST_P(LineBehaviour, ALossIsSeenWithoutAReadAndBytesThatCameAreLeftAlone) {
  ASSERT_TRUE(Line().Write("RD 1915\r"));
  EXPECT_EQ(Line().Read(kReadBytes, 1ms), "");
  rig_->Send("1\r\n");  // a late reply, while nobody reads
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(3));
  const LossWatch watch = Line().WatchForLoss();
  EXPECT_TRUE(!watch.handles.empty() || watch.lookEvery) << "the line can be watched";
  EXPECT_FALSE(WatchFires(watch, 0ms)) << "data does not wake the watch";
  EXPECT_FALSE(Line().LookForLoss());
  ASSERT_NO_FATAL_FAILURE(rig_->AwaitWaiting(3));  // the late reply stays where it was
  rig_->Vanish();
  if (!watch.handles.empty()) EXPECT_TRUE(WatchFires(watch, 5000ms));
  EXPECT_TRUE(Line().LookForLoss());
  EXPECT_TRUE(Line().LostAt().has_value());
  EXPECT_TRUE(Line().WatchForLoss().handles.empty()) << "nothing to watch once lost";
  EXPECT_FALSE(Line().Write("CQ\r"));
}

TEST_P(LineBehaviour, TheStopEndsAWaitAtOnce) {
  ASSERT_TRUE(Line().Write("RD DM6\r"));
  rig_->StopWhenWaiting();
  const Instant start = rig_->Now();
  EXPECT_EQ(Line().Read(kReadBytes, 20s), "");
  EXPECT_LT(Since(start), 10s) << "a read of 20 s";
  // The drain owed to it ends at once too.
  const Instant drain = rig_->Now();
  Line().Purge();
  EXPECT_LT(Since(drain), 10s);
}

/// The rig's line, lent to a port table as the device behind every port.
class LentLine : public Device {
 public:
  explicit LentLine(Port& line) : line_(line) {}

 protected:
  OpenOutcome OpenLine(const std::string&, const LineSettings&, OperatorStop&) override {
    return OpenOutcome{std::make_unique<Handle>(line_), 0};
  }

 private:
  class Handle : public Port {
   public:
    explicit Handle(Port& line) : line_(line) {}
    void Purge() override { line_.Purge(); }
    std::string DropStray() override { return line_.DropStray(); }
    std::string AwaitLateReply() override { return line_.AwaitLateReply(); }
    bool Write(std::string_view bytes) override { return line_.Write(bytes); }
    std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override {
      return line_.Read(maxBytes, timeout);
    }
    std::size_t DroppedBytes() const override { return line_.DroppedBytes(); }
    std::optional<std::chrono::system_clock::time_point> LostAt() const override { return line_.LostAt(); }

   private:
    Port& line_;
  };
  Port& line_;
};

// The link's transaction over the line: a write whose answer came back
// damaged (a byte that failed its parity check, in the text or in the end
// bytes) was carried out by the controller, and goes out once.
TEST_P(LineBehaviour, AWriteWhoseAnswerCameDamagedGoesOutOnce) {
  const std::string damaged[] = {std::string("\0K\r\n", 4), std::string("OK\r\0\n", 5)};
  // A relative turn step, a relay set and an absolute lift target.
  const std::string writes[] = {"WR DM50 52", "ST 1701", "WR DM6 2000"};
  std::mutex mutex;
  std::string damageNext;
  rig_->AnswerWith([&](const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex);
    if (request == "RD 1915") return std::string("1\r\n");
    return std::exchange(damageNext, std::string("OK\r\n"));
  });
  LentLine device(Line());
  PortTable ports(device);
  hostlink::HostLink link(ports, NoOperatorStop());
  ASSERT_EQ(link.OpenLink(1), 0);
  std::vector<std::string> expected;
  for (const std::string& answer : damaged) {
    for (const std::string& write : writes) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        damageNext = answer;
      }
      EXPECT_NE(link.SendCommand(write), "") << write;
      // Answered once it came, after every request before it.
      EXPECT_EQ(link.ReadRelay(1915), "1");
      expected.insert(expected.end(), {write, "RD 1915"});
    }
  }
  EXPECT_EQ(rig_->Answered(), expected);
}

std::vector<RigCase> AllRigs() {
  std::vector<RigCase> rigs{{"InMemory", [] { return std::make_unique<FakeRig>(); }}};
  for (RigCase& rig : SystemRigs()) rigs.push_back(std::move(rig));
  return rigs;
}

INSTANTIATE_TEST_SUITE_P(Lines, LineBehaviour, testing::ValuesIn(AllRigs()),
                         [](const testing::TestParamInfo<RigCase>& rig) { return std::string(rig.param.name); });

}  // namespace
}  // namespace serial::contract
