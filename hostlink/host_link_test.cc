/*
 * Exercises the host link's request/reply transactions on a fake serial line driven by a manual
 * clock, with the port, clock, keyboard, screen and link supplied by `FakeLinkBench`. `LinkTest`
 * installs one responder that, for every frame written, records the clock's ticks and
 * milliseconds, runs an optional per-frame hook, and hands out the next scripted answer, falling
 * silent once the script is used up. The hook is where tests inject late bytes, keys, stops and
 * line loss at a chosen attempt. `Open()` must come first and clears the port log, so each
 * expectation sees only the transaction traffic. Parameterised suites cover the retry rules, late
 * replies, keys, timer replies, relay polls, damaged write answers and lost lines.
 */
#include "hostlink/host_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "hostlink/fake_link_test_support.h"
#include "serial/mapping/port_mapping.h"

namespace hostlink {
namespace {

using testing::ElementsAre;
using testing::Each;

// The link over a fake line whose controller answers from a script of raw bytes.
class LinkTest : public testing::Test, protected FakeLinkBench {
 protected:
  void SetUp() override {
    // Times are noted before the hook runs, so the poll-spacing and Esc-timing checks see when
    // each frame went out, whatever the hook then injects.
    port.SetResponder([this](const std::string& frame) {
      frameTicks_.push_back(clock.Ticks());
      frameTimes_.push_back(clock.NowMs());
      if (onFrame_) onFrame_(frame);
      if (answers_.empty()) return std::string();
      std::string answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
  }

  void Open() {
    // An `ASSERT` inside a void helper only returns from the helper, and clearing the log hides
    // the traffic of the open itself.
    ASSERT_EQ(link.OpenLink(kPort), 0);
    port.ClearLog();
  }

  /// The controller's next answers, one per request; silence after them.
  void Answer(std::initializer_list<std::string> answers) { answers_.insert(answers_.end(), answers); }

  // Consumed from the front, one answer per frame written; once it is empty, every further frame
  // gets silence.
  std::deque<std::string> answers_;
  // Runs for every frame before the answer is taken, and it may look at `port.Frames()` to act on
  // one attempt only.
  std::function<void(const std::string&)> onFrame_;
  std::vector<int64_t> frameTicks_;
  std::vector<int64_t> frameTimes_;
};

struct TransactionCase {
  const char* name;
  std::vector<std::string> answers;
  std::string reply;
  // The number of frames expected on the line, which also equals the number of reads.
  std::size_t writes;
};

class Transaction : public LinkTest, public testing::WithParamInterface<TransactionCase> {};

TEST_P(Transaction, RepeatsTheSameFrameWhileTheAnswerIsMissingOrAnError) {
  Open();
  // Pushed after `Open()`, so the open's own traffic cannot consume any of the scripted answers.
  for (const std::string& answer : GetParam().answers) answers_.push_back(answer);
  EXPECT_EQ(link.CommRequest(), GetParam().reply);
  EXPECT_EQ(port.Frames().size(), GetParam().writes);
  EXPECT_THAT(port.Frames(), Each(std::string("CR\r")));
  EXPECT_EQ(port.Reads(), static_cast<int>(GetParam().writes));
  // One purge to start with, one more before every attempt.
  EXPECT_EQ(port.Purges(), static_cast<int>(GetParam().writes) + 1);
}

// The link tries at most four times. Four error answers (E1 to E4) use them all up, so the reply
// is the last error, "E4", and the fifth answer is never asked for. A read that fills 50 bytes
// without CR LF keeps its first 48 bytes: 60 A's are read as 50 and come back as 48. Bytes without
// a terminator, or a bare CR LF, count as no answer and are asked again. A zero byte stands for a
// byte marked with a parity error.
INSTANTIATE_TEST_SUITE_P(
    Answers, Transaction,
    testing::Values(
        TransactionCase{"Acknowledged", {"CC\r\n"}, "CC", 1},
        TransactionCase{"NoAnswer", {}, "", 4},
        TransactionCase{"TwoErrorsThenValid", {"E1\r\n", "E2\r\n", "12\r\n"}, "12", 3},
        TransactionCase{"ErrorsThroughout", {"E1\r\n", "E2\r\n", "E3\r\n", "E4\r\n", "CC\r\n"}, "E4", 4},
        TransactionCase{"ACutShortReplyIsNoAnswer", {"1", "1\r\n"}, "1", 2},
        TransactionCase{"SingleEIsAnError", {"E\r\n", "E\r\n", "E\r\n", "E\r\n"}, "E", 4},
        TransactionCase{"TerminatorAloneIsNoAnswer", {"\r\n", "0\r\n"}, "0", 2},
        TransactionCase{"WithoutCrLfIsNoAnswer", {"CCxy", "CC\r\n"}, "CC", 2},
        TransactionCase{"AFullReadKeepsAllButItsLastTwo", {std::string(48, 'A') + "xy"}, std::string(48, 'A'), 1},
        TransactionCase{"LongAnswerCutAtFifty", {std::string(60, 'A')}, std::string(48, 'A'), 1},
        TransactionCase{"SilenceThenAnswer", {"", "", "", "CC\r\n"}, "CC", 4},
        // A byte the line marked with a parity error: the reply was garbled.
        TransactionCase{"AParityErrorIsNoAnswer", {std::string("C\0\r\n", 4), "CC\r\n"}, "CC", 2},
        TransactionCase{"ParityErrorsThroughoutGiveNothing", {std::string("\0\r\n", 3), std::string("0\0\r\n", 4),
                        std::string("\0\r\n", 3), std::string("\0\r\n", 3)}, "", 4},
        TransactionCase{"AFullReadWithAParityErrorIsNoAnswer", {std::string(30, 'A') + std::string(1, '\0') +
                        std::string(19, 'A'), "CC\r\n"}, "CC", 2}),
    [](const testing::TestParamInfo<TransactionCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(LinkTest, EveryAttemptIsPurgeWriteRead) {
  Open();
  // With no answer at all, the log is one full purge followed by four rounds of dropping stray
  // bytes, writing and reading, and every frame ends in a single CR.
  EXPECT_EQ(link.SendCommand("RD 1915"), "");
  // The drain of late replies only before the first write; between attempts
  // of the same request only stray bytes are dropped.
  EXPECT_THAT(port.Log(), ElementsAre("purge", "drop stray", "write RD 1915\r", "read", "drop stray",
                                       "write RD 1915\r", "read", "drop stray", "write RD 1915\r", "read",
                                       "drop stray", "write RD 1915\r", "read"));
}

TEST_F(LinkTest, ACompleteReplyAfterTheReadIsTheAnswerAndTheRequestIsNotSentAgain) {
  Open();
  // The first read finds nothing, but a whole reply that arrives just after it is accepted, so the
  // request goes out only once.
  onFrame_ = [this](const std::string&) { port.ArriveLate("OK\r\n"); };
  EXPECT_EQ(link.WriteDataWord(50, 52), "OK");
  EXPECT_THAT(port.Requests(), ElementsAre("WR DM50 52"));
}

TEST_F(LinkTest, MoreAfterTheReadThanOneReadHoldsIsNotTakenForTheAnswer) {
  Open();
  onFrame_ = [this](const std::string&) {
    // Sixty-two late bytes are more than a single 50-byte read holds, so they are dropped as
    // strays instead of being taken; the resend then gets "7".
    if (port.Frames().size() == 1) port.ArriveLate(std::string(60, '7') + "\r\n");
  };
  Answer({"", "7\r\n"});
  EXPECT_EQ(link.ReadDataWord(6), "7");
  EXPECT_THAT(port.Requests(), ElementsAre("RD DM6", "RD DM6"));
}

TEST_F(LinkTest, StrayBytesAfterTheReadAreDroppedAndTheRequestIsSentAgain) {
  Open();
  onFrame_ = [this](const std::string&) {
    // "00" has no CR LF, so it is dropped before the second attempt, and that attempt's answer "7"
    // is the reply.
    if (port.Frames().size() == 1) port.ArriveLate("00");  // not a whole reply
  };
  Answer({"", "7\r\n"});
  EXPECT_EQ(link.ReadDataWord(6), "7");
  EXPECT_THAT(port.Requests(), ElementsAre("RD DM6", "RD DM6"));
}

TEST_F(LinkTest, ALateReplyToTheLastAttemptNeverReachesTheNextRequest) {
  Open();
  onFrame_ = [this](const std::string& frame) {
    // The reply to the fourth and last attempt arrives after the transaction has already failed;
    // the full purge at the start of `ReadRelay` removes it, so "1" is read cleanly.
    if (frame == "RD DM6\r" && port.Frames().size() == 4) port.ArriveLate("00100\r\n");
  };
  EXPECT_EQ(link.ReadDataWord(6), "");
  Answer({"1\r\n"});
  EXPECT_EQ(link.ReadRelay(1915), "1");
  EXPECT_EQ(port.Log()[port.Log().size() - 4], "purge") << "the next request drains first";
}

/// What the link reported of each transaction, as "request reply attempts faults".
class TransactionLog : public TransactionObserver {
 public:
  void TransactionDone(const hostlink::Transaction& t) override {
    // Each line is the request, the quoted reply and the attempt count, followed by every fault
    // with its 1-based attempt, e.g. "RD DM6 '7' 2, no answer @1, late reply discarded @2".
    std::string line = std::string(t.request) + " '" + std::string(t.reply) + "' " + std::to_string(t.attempts);
    for (const AttemptFault& f : t.faults) line += ", " + std::string(FaultName(f.fault)) + " @" + std::to_string(f.attempt);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

struct LateCase {
  const char* name;
  // Bytes that come just after the read of the given frame (1-based).
  std::size_t lateAfterFrame;
  std::string late;
  std::vector<std::string> answers;
  std::vector<std::string> reported;  // of RD DM6, then of RD 1915
};

class LateReplies : public LinkTest, public testing::WithParamInterface<LateCase> {};

TEST_P(LateReplies, AreReportedAsDroppedOrTakenWithoutChangingTheWire) {
  TransactionLog observer;
  link.SetObserver(&observer);
  Open();
  onFrame_ = [this](const std::string&) {
    if (port.Frames().size() == GetParam().lateAfterFrame) port.ArriveLate(GetParam().late);
  };
  answers_.insert(answers_.end(), GetParam().answers.begin(), GetParam().answers.end());
  // Its reply is not checked here, only what the observer reports for it and for the request that
  // follows.
  link.ReadDataWord(6);
  Answer({"1\r\n"});
  EXPECT_EQ(link.ReadRelay(1915), "1");
  EXPECT_EQ(observer.lines, GetParam().reported);
}

// The case that reads two replies together shows the split: the second attempt's read holds both
// copies of "00100\r\n", and only the first becomes the answer. The leftover copy is dropped by
// the purge of RD 1915, which reports it as "late reply discarded @1". A late reply after the
// fourth attempt is reported the same way, as a fault of the next request.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateReplies,
    testing::Values(
        LateCase{"ACompleteReplyTakenAsTheAnswer", 1, "OK\r\n", {}, {"RD DM6 'OK' 1, no answer @1, late reply taken @1", "RD 1915 '1' 1"}},
        LateCase{"StrayBytesDroppedBeforeTheNextAttempt", 1, "00", {"", "7\r\n"},
                 {"RD DM6 '7' 2, no answer @1, late reply discarded @2", "RD 1915 '1' 1"}},
        LateCase{"MoreThanOneReadHoldsIsDropped", 1, std::string(60, '7') + "\r\n", {"", "7\r\n"},
                 {"RD DM6 '7' 2, no answer @1, late reply discarded @2", "RD 1915 '1' 1"}},
        LateCase{"TheLastAttemptsReplyDroppedByTheNextRequest", 4, "00100\r\n", {},
                 {"RD DM6 '' 4, no answer @1, no answer @2, no answer @3, no answer @4",
                  "RD 1915 '1' 1, late reply discarded @1"}},
        LateCase{"NoneOnAHealthyLine", 99, "", {"7\r\n"}, {"RD DM6 '7' 1", "RD 1915 '1' 1"}},
        // The late reply to the first attempt and the reply to the second,
        // both waiting when the second attempt reads: the answer is the first
        // one alone, and the other is the next request's to drop.
        LateCase{"ALateReplyAndTheNextOneReadTogether", 99, "", {"", "00100\r\n00100\r\n"},
                 {"RD DM6 '00100' 2, no answer @1", "RD 1915 '1' 1, late reply discarded @1"}}),
    [](const testing::TestParamInfo<LateCase>& c) { return std::string(c.param.name); });

TEST_F(LinkTest, ATransactionGoesOutTheSameWithAndWithoutAnObserver) {
  Open();
  onFrame_ = [this](const std::string&) {
    if (port.Frames().size() == 1) port.ArriveLate("00");
  };
  Answer({"", "7\r\n"});
  link.ReadDataWord(6);
  // The same script is run twice, with and without an observer, and the port logs must be
  // identical; the observer only watches and never changes the wire traffic.
  const std::vector<std::string> without = port.Log();

  TransactionLog observer;
  link.SetObserver(&observer);
  port.ClearLog();
  Answer({"", "7\r\n"});
  link.ReadDataWord(6);
  EXPECT_EQ(port.Log(), without);
  EXPECT_EQ(observer.lines.size(), 1u);
}

struct KeyCase {
  const char* name;
  std::function<void(console::FakeConsole&)> type;
  bool duringTheFirstAttempt;  // else before the transaction
  std::size_t writes;
  bool aborted;
  // Keys still pending on the console after the transaction, to be read by the next reader.
  int keysLeft;  // queued for whoever reads keys next
};

class KeysAndTheTransaction : public LinkTest, public testing::WithParamInterface<KeyCase> {};

// Only Esc or the end of the session stops the retries. Other keys stay queued on the console and
// never reach the keyboard buffer, and once a stop stands, the next command sends no frame at all.
TEST_P(KeysAndTheTransaction, OnlyTheStopIsLookedForAndItKeepsEveryFurtherRequestBack) {
  Open();
  if (GetParam().duringTheFirstAttempt) {
    onFrame_ = [this](const std::string&) {
      if (port.Frames().size() == 1) GetParam().type(screen);
    };
  } else {
    GetParam().type(screen);
  }
  EXPECT_EQ(link.SendCommand("RD 1915"), "");
  EXPECT_EQ(port.Frames().size(), GetParam().writes);
  EXPECT_EQ(keyboard.AbortRequested(), GetParam().aborted);
  EXPECT_EQ(keyboard.KeyBuffer(), "") << "no key is read into the key buffer";
  EXPECT_EQ(screen.PendingKeys(), GetParam().keysLeft);
  if (GetParam().aborted) {
    EXPECT_EQ(link.SendCommand("ST 1801"), "");
    EXPECT_EQ(port.Frames().size(), GetParam().writes) << "nothing after the stop";
  }
}

// A stop typed before the transaction means no write; a stop during the first attempt means
// exactly one write. "ab" alone leaves all four attempts to run and two keys pending. With "ab"
// and then Esc, the Esc is taken and a and b stay queued.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysAndTheTransaction,
    testing::Values(
        KeyCase{"EscBeforeKeepsTheRequestBack", [](console::FakeConsole& s) { s.TypeChar(27); }, false, 0, true, 0},
        KeyCase{"TheEndBeforeKeepsTheRequestBack", [](console::FakeConsole& s) { s.RequestEnd(); }, false, 0, true,
                0},
        KeyCase{"EscStopsTheRetries", [](console::FakeConsole& s) { s.TypeChar(27); }, true, 1, true, 0},
        KeyCase{"TheEndOfTheSessionStopsTheRetries", [](console::FakeConsole& s) { s.RequestEnd(); }, true, 1, true,
                0},
        KeyCase{"EscBehindOtherKeysIsTakenAndTheyStayQueued", [](console::FakeConsole& s) { s.TypeText("ab\x1b"); },
                true, 1, true, 2},
        KeyCase{"OtherKeysStayQueuedAndTheRetriesGoOn", [](console::FakeConsole& s) { s.TypeText("ab"); }, true, 4,
                false, 2},
        KeyCase{"OtherKeysBeforeStayQueued", [](console::FakeConsole& s) { s.TypeText("ab"); }, false, 4, false, 2}),
    [](const testing::TestParamInfo<KeyCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(LinkTest, TheKeysLeftQueuedComeOutInTheOrderTheyWereTyped) {
  Open();
  onFrame_ = [this](const std::string&) {
    // The Esc is taken out of the middle of the queue, and the keys around it keep their typed
    // order.
    if (port.Frames().size() == 1) screen.TypeText("s\x1b" "w");
  };
  EXPECT_EQ(link.SendCommand("RD 1915"), "");
  EXPECT_TRUE(keyboard.AbortRequested());
  EXPECT_EQ(screen.ReadKey(), 's');
  EXPECT_EQ(screen.ReadKey(), 'w');
}

// A console that notes how far the line had got each time it was asked for a
// key: the terminal console pushes its buffered output out right then.
class WatchedConsole : public console::FakeConsole {
 public:
  WatchedConsole(console::ManualClock& clock, const serial::FakePort& line) : FakeConsole(clock), port(line) {}
  // Records how many line steps the log held at the moment a key was looked for.
  bool TakeEsc() override {
    looks_.push_back(port.Log().size());
    return FakeConsole::TakeEsc();
  }
  const std::vector<std::size_t>& Looks() const { return looks_; }

 private:
  const serial::FakePort& port;
  std::vector<std::size_t> looks_;
};

TEST(LinkScreen, TheScreenIsBroughtUpToDateBeforeTheLineIsWaitedOn) {
  console::ManualClock clock;
  serial::FakeDevice device;
  serial::FakePort& line = device.Add(serial::DevicePathFor(FakeLinkBench::kPort));
  WatchedConsole screen(clock, line);
  console::Keyboard keyboard{screen, clock};
  session::KeyboardOperator keys{keyboard};
  serial::PortTable ports{device};
  HostLink link{ports, keys};
  ASSERT_EQ(link.OpenLink(FakeLinkBench::kPort), 0);
  line.ClearLog();
  line.SetResponder([](const std::string&) { return std::string("1\r\n"); });
  const std::size_t looksBefore = screen.Looks().size();
  EXPECT_EQ(link.ReadRelay(1915), "1");
  ASSERT_GT(screen.Looks().size(), looksBefore);
  // A look at log size 0 happened before even the purge.
  EXPECT_EQ(screen.Looks()[looksBefore], 0u) << "the first look comes before the line is touched";
  // And the last one right before the request goes out.
  EXPECT_THAT(line.Log(), ElementsAre("purge", "drop stray", "write RD 1915\r", "read"));
  // Size 2 means the purge and the stray drop were done but not the write: the last look comes
  // right before the request goes out.
  EXPECT_EQ(screen.Looks().back(), 2u);
}

TEST_F(LinkTest, AnAnsweredTransactionLeavesOtherKeysAlone) {
  Open();
  // A key typed before an answered transaction is neither consumed nor taken for a stop.
  screen.TypeText("x");
  Answer({"1\r\n"});
  EXPECT_EQ(link.ReadRelay(1915), "1");
  EXPECT_EQ(screen.PendingKeys(), 1);
  EXPECT_FALSE(keyboard.AbortRequested());
}

TEST_F(LinkTest, TheRestOfAnOverlongAnswerNeverReachesTheNextTransaction) {
  Open();
  // The read takes 50 bytes, and its first 48 are the reply; the eight Z's still waiting are
  // drained before the next request, which then reads "7".
  Answer({std::string(48, 'B') + "xxZZZZZZZZ", "7\r\n"});
  EXPECT_EQ(link.ReadDataWord(6), std::string(48, 'B'));
  EXPECT_EQ(link.ReadDataWord(6), "7");
}

TEST_F(LinkTest, WhileAbortIsRequestedNothingIsSentAndEveryReplyIsEmpty) {
  Open();
  Answer({"1\r\n", "1\r\n", "1\r\n", "1\r\n", "1\r\n", "1\r\n", "1\r\n", "1\r\n", "1\r\n"});
  // Nine answers are scripted but none is ever used, because with the abort standing no operation
  // touches the line, not even `WaitRelay` with a positive or negative relay.
  keyboard.RequestAbort();
  const std::function<std::string()> operations[] = {
      [&] { return link.SendCommand("CR"); },
      [&] { return link.CommRequest(); },
      [&] { return link.SendCQ(); },
      [&] { return link.SetRelay(1801); },
      [&] { return link.ResetRelay(1701); },
      [&] { return link.ReadRelay(1915); },
      [&] { return link.ReadTimer(13); },
      [&] { return link.WriteDataWord(6, 100); },
      [&] { return link.ReadDataWord(6); },
  };
  for (const auto& operation : operations) EXPECT_EQ(operation(), "");
  link.WaitRelay(1915, pause);
  link.WaitRelay(-2, pause);
  EXPECT_TRUE(port.Log().empty());
}

TEST_F(LinkTest, AbortRequestedBetweenAttemptsEndsTheRetries) {
  Open();
  // Raised while the first frame is being answered, the abort ends the transaction before a second
  // attempt.
  onFrame_ = [this](const std::string&) { keyboard.RequestAbort(); };
  EXPECT_EQ(link.SendCommand("CR"), "");
  EXPECT_EQ(port.Frames().size(), 1u);
}

TEST(NegativeNumber, IsSentAsItsSixteenBitTwosComplement) {
  const struct {
    const char* command;
    const char* sent;
  } cases[] = {
      {"WR DM50 -5", "WR DM50 65531"},
      {"ST -1", "ST 65535"},
      {"ST -100", "ST 65436"},
      {"ST -0", "ST 0"},
      {"WR DM5 -5 and more", "WR DM5 65531"},
      {"WR DM5 -5x7", "WR DM5 65531"},
      {"RD -3-4", "RD 65533"},
      {"ST - 7", "ST 65529"},
      {"ST -", "ST 0"},
      {"ST -70000", "ST 61072"},
      {"ST -65536", "ST 0"},
      {"-2", "65534"},
      {"RD DM6", "RD DM6"},
      {"", ""},
  };
  // A negative number becomes its value mod 65536: -5 gives 65531, and -70000 gives 131072 - 70000
  // = 61072. Text after the number is dropped ("-3-4" keeps -3 only), a space after the minus is
  // skipped, a bare "-" counts as 0, and commands without a minus pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(RewriteNegativeNumber(c.command), c.sent) << c.command;
}

TEST_F(LinkTest, TheFrameIsTheRewrittenCommandAndOneCarriageReturn) {
  Open();
  const struct {
    std::string command;
    std::string frame;
  } cases[] = {
      {"ST 1801", "ST 1801\r"},
      {"WR DM50 -5", "WR DM50 65531\r"},
      {"odd  text\twith\x7f bytes", "odd  text\twith\x7f bytes\r"},
      {"ST -1 tail", "ST 65535\r"},
      {std::string(300, 'Q'), std::string(254, 'Q') + "\r"},
  };
  // Bytes are passed through untouched, and an overlong command is cut to 254 characters plus the
  // CR, which makes a 255-byte frame.
  for (const auto& c : cases) {
    port.ClearLog();
    Answer({"0\r\n"});
    link.SendCommand(c.command);
    ASSERT_EQ(port.Frames().size(), 1u);
    EXPECT_EQ(port.Frames()[0], c.frame);
  }
  port.ClearLog();
  Answer({"0\r\n"});
  link.SetRelay(1801);
  // The last check pins the frame `SetRelay` builds as exact bytes.
  EXPECT_EQ(port.Frames()[0], std::string("\x53\x54\x20\x31\x38\x30\x31\x0d"));
}

TEST_F(LinkTest, EachOperationSendsItsRequestTextAndHandsBackTheReply) {
  Open();
  const struct {
    std::function<std::string()> operation;
    const char* request;
    const char* answer;
    const char* reply;
  } cases[] = {
      {[&] { return link.SetRelay(1801); }, "ST 1801", "OK\r\n", "OK"},
      {[&] { return link.SetRelay(-1); }, "ST 65535", "OK\r\n", "OK"},
      {[&] { return link.ResetRelay(1603); }, "RS 1603", "OK\r\n", "OK"},
      {[&] { return link.ReadRelay(1915); }, "RD 1915", "1\r\n", "1"},
      {[&] { return link.ReadTimer(13); }, "RD T13", "0\r\n", "0"},
      {[&] { return link.WriteDataWord(123, 63450); }, "WR DM123 63450", "OK\r\n", "OK"},
      {[&] { return link.WriteDataWord(123, 0); }, "WR DM123 0", "OK\r\n", "OK"},
      {[&] { return link.WriteDataWord(50, 72); }, "WR DM50 72", "OK\r\n", "OK"},
      {[&] { return link.ReadDataWord(6); }, "RD DM6", "00123\r\n", "00123"},
      {[&] { return link.ReadDataWord(25); }, "RD DM25", "65535\r\n", "65535"},
      {[&] { return link.CommRequest(); }, "CR", "CC\r\n", "CC"},
      {[&] { return link.SendCQ(); }, "CQ", "CQ\r\n", "CQ"},
  };
  // Each reply is the answer without its CR LF. `SetRelay(-1)` shows the two's-complement rewrite
  // applied on the way out.
  for (const auto& c : cases) {
    port.ClearLog();
    Answer({c.answer});
    EXPECT_EQ(c.operation(), c.reply) << c.request;
    EXPECT_THAT(port.Requests(), ElementsAre(c.request));
  }
}

TEST_F(LinkTest, ATimerReplyKeepsItsFirstCharacterAndWhatStandsBehindTheThirteenth) {
  Open();
  const struct {
    std::string answer;  // as received, terminator included where there is one
    std::string reply;
  } cases[] = {
      {"1234567890123\r\n", "1"},
      {"1BCDEFGHIJKLMxy\r\n", "1xy"},
      {"0BCDEFGHIJKLMNOPQ\r\n", "0NOPQ"},
      {"1\r\n", "1"},
      {"10\r\n", "1"},
      {"1", ""},  // cut short: no reading at all
      {"E1\r\n", "E"},
  };
  for (const auto& c : cases) {
    answers_.clear();
    // Four copies are scripted so that a case which keeps retrying still sees the same answer; "1"
    // has no terminator, so all four attempts fail and the reply is empty.
    answers_.insert(answers_.end(), 4, c.answer);
    EXPECT_EQ(link.ReadTimer(14), c.reply) << c.answer;
  }
  answers_.clear();
  EXPECT_EQ(link.ReadTimer(14), "");
  EXPECT_EQ(TrimTimerReply(""), "");
  EXPECT_EQ(TrimTimerReply("1"), "1");
  // The timer reply keeps its first character plus whatever lies past the thirteenth.
  // "1ABCDEFGHIJKL" is exactly 13 characters, so only "1" remains; two more characters give "1MN".
  EXPECT_EQ(TrimTimerReply("1ABCDEFGHIJKL"), "1");
  EXPECT_EQ(TrimTimerReply("1ABCDEFGHIJKLMN"), "1MN");
}

struct PollCase {
  const char* name;
  int32_t relay;
  std::vector<std::string> answers;
  std::string request;
  std::size_t polls;
};

class RelayPoll : public LinkTest, public testing::WithParamInterface<PollCase> {};

// A positive relay is polled until the reply is exactly "1". A negative relay has its number
// polled without the sign until the reply is exactly "0", and relay 0 also waits for "0".
TEST_P(RelayPoll, ReadsEveryTwoUnitsUntilTheExactAwaitedReply) {
  Open();
  for (const std::string& answer : GetParam().answers) answers_.push_back(answer);
  const int64_t startTicks = clock.Ticks();
  link.WaitRelay(GetParam().relay, pause);
  EXPECT_EQ(port.Requests(), std::vector<std::string>(GetParam().polls, GetParam().request));
  EXPECT_FALSE(keyboard.AbortRequested());
  // Two units of the time base are six ticks of the 18.2 Hz clock.
  int64_t previous = startTicks;
  for (int64_t ticks : frameTicks_) {
    EXPECT_EQ(ticks - previous, 6);
    previous = ticks;
  }
}

// Replies such as "10", "1 ", "01", "0 " or "00" never satisfy the wait, so the polling goes on
// until the exact single character arrives.
INSTANTIATE_TEST_SUITE_P(
    Answers, RelayPoll,
    testing::Values(PollCase{"ComesOnAtTheThirdRead", 1915, {"0\r\n", "0\r\n", "1\r\n"}, "RD 1915", 3},
                    PollCase{"NegativeWaitsForOff", -2, {"1\r\n", "0\r\n"}, "RD 2", 2},
                    PollCase{"ZeroWaitsForRelayZeroOff", 0, {"1\r\n", "1\r\n", "0\r\n"}, "RD 0", 3},
                    PollCase{"TwoCharactersDoNotSatisfy", 13, {"10\r\n", "1 \r\n", "01\r\n", "1\r\n"}, "RD 13", 4},
                    PollCase{"OffNeedsExactlyZero", -6902, {"0 \r\n", "00\r\n", "0\r\n"}, "RD 6902", 3}),
    [](const testing::TestParamInfo<PollCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(LinkTest, EscDuringARelayPollEndsIt) {
  Open();
  const int64_t escAt = clock.NowMs() + 2000;
  // The Esc is scheduled 2000 ms ahead on the manual clock, which the pause callback advances.
  screen.TypeChar(27, escAt);
  link.WaitRelay(1915, pause);  // the relay never answers
  EXPECT_TRUE(keyboard.AbortRequested());
  EXPECT_FALSE(port.Frames().empty());
  // The relay is silent, so each poll runs all its attempts, and the Esc is only acted on between
  // whole transactions.
  EXPECT_EQ(port.Frames().size() % kAttempts, 0u) << "only whole transactions";
  EXPECT_THAT(frameTimes_, Each(testing::Lt(escAt)));
}

TEST_F(LinkTest, OpenLinkAsksFor9600EvenEightOneAndLeavesTheKeysAlone) {
  screen.TypeText("ab");
  EXPECT_EQ(link.OpenLink(kPort), 0);
  // The open neither reads nor flushes the keys typed before it.
  EXPECT_EQ(screen.PendingKeys(), 2) << "the keys typed before are the session's to drop";
  ASSERT_EQ(device.Opened().size(), 1u);
  EXPECT_EQ(device.Opened()[0], serial::DevicePathFor(kPort));
  EXPECT_EQ(device.LastSettings().baud, 9600u);
  EXPECT_EQ(device.LastSettings().parity, 'E');
  EXPECT_EQ(device.LastSettings().dataBits, 8);
  EXPECT_EQ(device.LastSettings().stopBits, 1);
}

TEST_F(LinkTest, AStopThatCameBeforeTheOpenSendsNothing) {
  for (const auto& stop : {std::function<void()>([&] { screen.TypeText("a\x1b" "b"); }),
                           std::function<void()>([&] { screen.RequestEnd(); })}) {
    // Clears any stop left from the previous iteration, then applies this iteration's stop before
    // opening the link again.
    keyboard.FlushKeyboard();
    stop();
    ASSERT_EQ(link.OpenLink(kPort), 0);
    port.ClearLog();
    EXPECT_EQ(link.CommRequest(), "");
    EXPECT_TRUE(keyboard.AbortRequested());
    EXPECT_TRUE(port.Log().empty());
  }
}

// ---- The stop as the line's waits see it ------------------------------------------

TEST_F(LinkTest, TheSessionsStopIsTheKeyboardsEscAloneAndSetsTheAbort) {
  // Counts calls to the `OnEsc` callback, which must fire exactly once for a single Esc.
  int heard = 0;
  keyboard.OnEsc([&heard] { ++heard; });
  EXPECT_TRUE(keys.WakeHandles().empty()) << "the fake console has nothing to wait on";
  screen.TypeText("ab");
  EXPECT_FALSE(keys.Requested());
  EXPECT_EQ(screen.PendingKeys(), 2);
  screen.TypeChar(27);
  EXPECT_TRUE(keys.Requested());
  EXPECT_TRUE(keyboard.AbortRequested());
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(screen.PendingKeys(), 2) << "a and b stay for whoever reads keys";
  EXPECT_TRUE(keys.Requested()) << "and it stands until it is let go of";
  EXPECT_FALSE(keys.Ended());
  // Letting go clears the request and flushes the pending keys; the end of the session, unlike
  // Esc, stays set after it.
  keys.LetGo();
  EXPECT_FALSE(keys.Requested());
  EXPECT_EQ(screen.PendingKeys(), 0) << "letting go is the keyboard's flush";
  screen.RequestEnd();
  EXPECT_TRUE(keys.Ended());
  EXPECT_TRUE(keys.Requested()) << "the end delivers one Esc";
  keys.LetGo();
  EXPECT_TRUE(keys.Ended()) << "the end stays after the stop is let go of";
}

// ---- A lost line -------------------------------------------------------------

TEST_F(LinkTest, ALineLostDuringATransactionEndsItAndIsHeardOnce) {
  std::vector<std::chrono::system_clock::time_point> heard;
  link.OnLineLost([&heard](std::chrono::system_clock::time_point at) { heard.push_back(at); });
  Open();
  // The line is lost during the first attempt, so the transaction ends with no retry, and the loss
  // time is reported once.
  onFrame_ = [this](const std::string&) { port.Lose(); };
  EXPECT_EQ(link.ReadRelay(1915), "");
  EXPECT_EQ(port.Frames().size(), 1u) << "no retry on a lost line";
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(link.LineLostAt(), heard[0]);
  // Nothing more goes to the line, not even a purge, and nothing is heard again.
  port.ClearLog();
  EXPECT_EQ(link.SendCQ(), "");
  link.WaitRelay(2, pause);
  link.WaitRelay(-6902, pause);
  EXPECT_TRUE(port.Log().empty());
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(LinkTest, ARelayPollOnASilentLineSaysSoOnceAndGoesOnUntilEsc) {
  Open();
  std::vector<PollStall> told;
  // The Esc is due 3000 ms ahead, which leaves time for several silent polls after the notice.
  screen.TypeChar(27, clock.NowMs() + 3000);
  link.WaitRelay(2, pause, [&told](PollStall stall) { told.push_back(stall); });
  EXPECT_THAT(told, ElementsAre(PollStall::NoAnswer));
  EXPECT_GT(port.Frames().size(), static_cast<std::size_t>(kAttempts)) << "the poll went on after saying so";
  EXPECT_TRUE(keyboard.AbortRequested());
}

TEST_F(LinkTest, ARelayPollThatIsAnsweredAndEndsSaysNothing) {
  Open();
  std::vector<PollStall> told;
  Answer({"0\r\n", "E1\r\n", "1\r\n"});
  // An error answer in the middle of the poll does not count as a stall, so no notice is given.
  link.WaitRelay(2, pause, [&told](PollStall stall) { told.push_back(stall); });
  EXPECT_TRUE(told.empty());
}

TEST_F(LinkTest, ARelayPollThatKeepsReadingTheOtherStateSaysSoOnceAndGoesOnUntilEsc) {
  Open();
  std::vector<PollStall> told;
  std::size_t framesWhenTold = 0;
  // The relay always reads "0" while the wait is for "1", so every poll is answered on its first
  // attempt.
  port.SetResponder([](const std::string&) { return std::string("0\r\n"); });
  // Far longer than the polls before the notice take.
  screen.TypeChar(27, clock.NowMs() + 20000);
  link.WaitRelay(2, pause, [&](PollStall stall) {
    told.push_back(stall);
    framesWhenTold = port.Frames().size();
  });
  EXPECT_THAT(told, ElementsAre(PollStall::NotEnded));
  // Each poll is a single frame here, so the frame count when the notice comes equals the number
  // of polls before a stall is declared.
  EXPECT_EQ(framesWhenTold, static_cast<std::size_t>(kPollsBeforeStall));
  EXPECT_GT(port.Frames().size(), framesWhenTold) << "the poll went on after saying so";
  EXPECT_TRUE(keyboard.AbortRequested());
}

// ---- Writes carried out once --------------------------------------------------

struct DamagedCase {
  const char* name;
  std::string answer;  // the bytes that came back
};

class DamagedWriteAnswers : public LinkTest, public testing::WithParamInterface<DamagedCase> {};

// The controller carried the write out before it answered: an answer garbled
// on the way is still its answer, and a second request would move the
// carousel a second time. A read asks again.
TEST_P(DamagedWriteAnswers, AreTakenAsCarriedOutWhileAReadAsksAgain) {
  // Each write gets the damaged answer first, and the answer is accepted after one frame and
  // reported as "damaged write answer @1". The unused "OK" is cleared after each write so it
  // cannot answer the next one. A read given the same damaged answer asks again and gets "00123"
  // on its second frame.
  const std::function<std::string()> writes[] = {
      [&] { return link.WriteDataWord(50, 52); },   // one turn step: relative
      [&] { return link.SetRelay(1701); },          // a relay set
      [&] { return link.WriteDataWord(6, 2000); },  // a lift target: absolute
  };
  TransactionLog observer;
  link.SetObserver(&observer);
  Open();
  for (const auto& write : writes) {
    port.ClearLog();
    observer.lines.clear();
    Answer({GetParam().answer, "OK\r\n"});
    EXPECT_NE(write(), "");
    ASSERT_EQ(port.Frames().size(), 1u) << testing::PrintToString(port.Requests());
    ASSERT_EQ(observer.lines.size(), 1u);
    EXPECT_THAT(observer.lines[0], testing::EndsWith(" 1, damaged write answer @1"));
    answers_.clear();
  }
  port.ClearLog();
  Answer({GetParam().answer, "00123\r\n"});
  EXPECT_EQ(link.ReadDataWord(6), "00123");
  EXPECT_EQ(port.Frames().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DamagedWriteAnswers,
    testing::Values(DamagedCase{"AParityErrorInTheText", std::string("\0K\r\n", 4)},
                    DamagedCase{"AParityErrorInTheEndBytes", std::string("OK\r\0\n", 5)},
                    DamagedCase{"AParityErrorInPlaceOfTheEndBytes", std::string("OK\0\0", 4)},
                    DamagedCase{"CutShort", "O"},
                    DamagedCase{"AByteOfNoiseAfterTheReply", std::string("OK\r\n", 4).insert(2, 1, '\0')}),
    [](const testing::TestParamInfo<DamagedCase>& c) { return std::string(c.param.name); });

TEST_F(LinkTest, AWriteIsRepeatedWhileItsAnswerIsEmptyOrAnErrorAnswer) {
  Open();
  // Silence, an error answer and a bare terminator each send the write out again, which makes four
  // requests in all. An error answer still counts as an error when it is damaged.
  Answer({"", "E1\r\n", "\r\n", "OK\r\n"});
  EXPECT_EQ(link.WriteDataWord(50, 52), "OK");
  EXPECT_EQ(port.Requests(), std::vector<std::string>(4, "WR DM50 52"));
  port.ClearLog();
  Answer({std::string("E\0\r\n", 4), "OK\r\n"});
  EXPECT_EQ(link.SetRelay(1701), "OK") << "an error answer, though damaged";
  EXPECT_EQ(port.Frames().size(), 2u);
}

struct LateWriteCase {
  const char* name;
  std::string late;  // the answer to the first request
  int afterMs;       // its arrival after the request went out
  std::string reply;
  std::size_t requests;
};

class LateWriteAnswers : public LinkTest, public testing::WithParamInterface<LateWriteCase> {};

// A reply that begins up to 55 ms after the read gave up (130 ms after the
// request) is known to be the write's own answer: it is waited for before
// the write goes out again. Later than that it can no longer be told apart.
TEST_P(LateWriteAnswers, AreWaitedForBeforeTheWriteGoesOutAgain) {
  Open();
  bool first = true;
  port.SetResponder([&](const std::string&) {
    if (!first) return std::string("OK\r\n");
    first = false;
    // Only the first request is answered late, on the transport's clock, `afterMs` after it went
    // out; every later request is answered "OK" at once.
    port.Transport().Arrive(GetParam().late, port.Clock().Now() + std::chrono::milliseconds(GetParam().afterMs));
    return std::string();
  });
  EXPECT_EQ(link.WriteDataWord(50, 53), GetParam().reply);
  EXPECT_EQ(port.Requests(), std::vector<std::string>(GetParam().requests, "WR DM50 53"));
}

// Arrivals at 80 and 125 ms are waited for and taken, the damaged one included, so only one
// request goes out. At 200 ms the answer comes too late and the write is sent again. A late error
// answer is still an error, so the write is resent and its "OK" is the reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateWriteAnswers,
    testing::Values(LateWriteCase{"JustAfterTheRead", "OK\r\n", 80, "OK", 1},
                    LateWriteCase{"AtTheEndOfTheWindow", "OK\r\n", 125, "OK", 1},
                    LateWriteCase{"DamagedAndLate", std::string("O\0\r\n", 4), 100, std::string("O\0", 2), 1},
                    LateWriteCase{"AnErrorAnswerLate", "E1\r\n", 100, "OK", 2},
                    LateWriteCase{"PastTheWindowItIsSentAgain", "OK\r\n", 200, "OK", 2}),
    [](const testing::TestParamInfo<LateWriteCase>& c) { return std::string(c.param.name); });

TEST_F(LinkTest, AReadDoesNotWaitForALateReplyBeforeAskingAgain) {
  Open();
  bool first = true;
  port.SetResponder([&](const std::string&) {
    // The late reply arrives 100 ms after the first request; the read asks again without waiting
    // for it, and the second read picks it up.
    if (first) port.Transport().Arrive("00100\r\n", port.Clock().Now() + std::chrono::milliseconds(100));
    first = false;
    return std::string();
  });
  EXPECT_EQ(link.ReadDataWord(6), "00100");
  EXPECT_EQ(port.Requests(), std::vector<std::string>(2, "RD DM6")) << "asked again at once, answered late";
}

// ---- Transactions that run whole ------------------------------------------------

TEST_F(LinkTest, ATransactionThatRunsWholeGetsItsAttemptsAndItsLateReplyWhateverStopComes) {
  for (const auto& stop : {std::function<void()>([&] { screen.TypeChar(27); }),
                           std::function<void()>([&] { screen.RequestEnd(); })}) {
    Open();
    // In run-whole mode, a stop during the first attempt does not end the transaction: the second
    // attempt still goes out and its read takes the reply that arrived 90 ms late.
    link.RunWhole(true);
    int requests = 0;
    port.SetResponder([&](const std::string&) {
      if (++requests > 1) return std::string();
      stop();
      // Answered late, past the read and its grace: the second attempt's
      // read takes it.
      port.Transport().Arrive("1\r\n", port.Clock().Now() + std::chrono::milliseconds(90));
      return std::string();
    });
    EXPECT_EQ(link.ReadRelay(2), "1");
    EXPECT_EQ(requests, 2) << "not cut short after the first attempt";
    // The stop stands: the next transaction does not begin.
    EXPECT_EQ(link.SendCQ(), "");
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(keyboard.AbortRequested());
    // Cleared, along with the stop, so the next iteration starts from a clean state.
    link.RunWhole(false);
    keyboard.FlushKeyboard();
  }
}

TEST_F(LinkTest, ATransactionThatRunsWholeStillEndsOnALostLine) {
  Open();
  link.RunWhole(true);
  // Losing the line during the first attempt ends the transaction even in run-whole mode.
  port.SetResponder([&](const std::string&) {
    port.Lose();
    return std::string();
  });
  EXPECT_EQ(link.SendCQ(), "");
  EXPECT_EQ(port.Frames().size(), 1u);
}

TEST_F(LinkTest, BeforeAPortIsOpenedNothingReachesAnyLine) {
  // With no port opened, commands return empty replies, and nothing is opened or written.
  EXPECT_EQ(link.CommRequest(), "");
  EXPECT_EQ(link.SetRelay(1801), "");
  EXPECT_TRUE(port.Frames().empty());
  EXPECT_TRUE(device.Opened().empty());
}

TEST_F(LinkTest, OpenLinkHandsBackTheOpenResultUnchanged) {
  // The device refuses the open with code 16, and `OpenLink` returns that code as it is.
  device.Refuse(serial::DevicePathFor(kPort), 16);
  EXPECT_EQ(link.OpenLink(kPort), 16);
  // Every later transaction on the port gets no answer, and nothing is written.
  EXPECT_EQ(link.CommRequest(), "");
  EXPECT_TRUE(port.Frames().empty());
}

}  // namespace
}  // namespace hostlink
