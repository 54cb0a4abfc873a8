// The random operator's referee on fixed trace and log lines: each check
// must catch what it is there for and let the allowed through.
#include "tests/random_operator_referee.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace random_operator {
namespace {

// ---- The parser ------------------------------------------------------------

TEST(Records, ReadPlainValuesAndSkipFieldsOfAnyShape) {
  // The line carries every kind of JSON value: a number with a trailing zero, a text, an integer,
  // true, null, an object nesting an array that holds an object with an exponent number, an empty
  // array, and a negative mantissa with a signed exponent. Only the plain values are read back;
  // the nested ones are expected only to be skipped without breaking the parse.
  const std::optional<Record> r = ParseRecord(
      R"({"t":1.250,"request":"RD DM6","attempts":2,"up":true,"reply":null,)"
      R"("chain":{"prev":"ab12","n":[1,2,{"x":-3e2}]},"tags":[],"e":-0.5E+1})");
  // ASSERT rather than EXPECT, so a refused line ends the test before the dereferences below.
  ASSERT_TRUE(r);
  EXPECT_EQ(TextOf(*r, "request"), "RD DM6");
  EXPECT_EQ(NumberOf(*r, "t"), 1.25);
  EXPECT_EQ(NumberOf(*r, "attempts"), 2);
  // -0.5E+1 is -0.5 times 10, so the exponent with its explicit plus sign must be applied: -5.
  EXPECT_EQ(NumberOf(*r, "e"), -5);
  EXPECT_TRUE(r->at("up").flag);
  EXPECT_EQ(r->at("reply").kind, Value::Kind::Null);
  // The object and the empty array both come back as Nested. Nothing inside them is inspected, so
  // their contents need not be kept.
  EXPECT_EQ(r->at("chain").kind, Value::Kind::Nested);
  EXPECT_EQ(r->at("tags").kind, Value::Kind::Nested);
  // A key that is absent reads as empty text rather than failing. Asking for a number from a text
  // value gives nullopt, not a conversion of its characters.
  EXPECT_EQ(TextOf(*r, "missing"), "");
  EXPECT_EQ(NumberOf(*r, "request"), std::nullopt);
}

TEST(Records, UnescapeTextsAndKeepLineBytesAsBytes) {
  const std::optional<Record> r =
      ParseRecord(R"({"reply":"0\u000d\u00ff\"\\\/\t","name":"M\u00fcller \ud83d\ude00"})");
  ASSERT_TRUE(r);
  // Each escape becomes one byte: CR, 0xff, quote, backslash, slash and tab, in that order.
  EXPECT_EQ(TextOf(*r, "reply"), std::string("0\r\xff\"\\/\t"));
  // Beyond one byte: UTF-8, the surrogate pair as one character.
  EXPECT_EQ(TextOf(*r, "name"), "M\xfcller \xf0\x9f\x98\x80");
}

// One malformed input. The name becomes the gtest case name, so it must be a plain identifier.
struct BadLine {
  // Handed back by the name generator of the instantiation below.
  const char* name;
  std::string line;
};

// A parameterized fixture with no state of its own; each case is only its line.
class BadRecords : public ::testing::TestWithParam<BadLine> {};

// Every listed line must be refused outright, never half-read. The line is printed on failure, so
// a broken case shows its input.
TEST_P(BadRecords, AreRefused) { EXPECT_EQ(ParseRecord(GetParam().line), std::nullopt) << GetParam().line; }

INSTANTIATE_TEST_SUITE_P(
    Lines, BadRecords,
    ::testing::Values(BadLine{"Empty", ""}, BadLine{"NoObject", "[1,2]"}, BadLine{"Cut", R"({"t":1.0,"request":"RD)"},
                      BadLine{"TrailingText", R"({"t":1} x)"}, BadLine{"TwoObjects", R"({"t":1}{"t":2})"},
                      BadLine{"NoColon", R"({"t" 1})"}, BadLine{"TrailingComma", R"({"t":1,})"},
                      BadLine{"ControlByteInText", std::string("{\"a\":\"x\x01y\"}")},
                      BadLine{"BadEscape", R"({"a":"\q"})"}, BadLine{"ShortUnicode", R"({"a":"\u00f"})"},
                      BadLine{"LoneLowSurrogate", R"({"a":"\udc00"})"}, BadLine{"BareWord", R"({"a":yes})"},
                      BadLine{"NumberWithoutDigits", R"({"a":-})"}, BadLine{"CutNested", R"({"a":{"b":[1,2}})"},
                      BadLine{"TooDeep", R"({"a":)" + std::string(40, '[') + std::string(40, ']') + "}"}),
    [](const ::testing::TestParamInfo<BadLine>& tested) { return std::string(tested.param.name); });

// Lines are returned only once their newline has arrived. A partial tail is held back and
// completed on a later call.
TEST(LineTail, GivesOnlyWholeLinesAndGoesOnWhereItStopped) {
  // mkstemp replaces the six X's in place, so the template must be a writable array, not a string
  // literal.
  char path[] = "/tmp/random-operator-tail-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is wanted; the tail opens the file by its path.
  close(fd);
  LineTail tail(path);
  // An empty file gives an empty batch, not an error.
  EXPECT_TRUE(tail.TakeNewLines().empty());
  std::ofstream out(path, std::ios::binary);
  // One whole line and the start of a second, flushed so the tail sees the bytes now.
  out << "{\"a\":1}\n{\"b\"" << std::flush;
  // The newline is stripped, and the unfinished `{"b"` is not returned yet.
  EXPECT_EQ(tail.TakeNewLines(), std::vector<std::string>{"{\"a\":1}"});
  out << ":2}\n\n" << std::flush;
  // The held-back piece joins its rest into one line. The blank line that follows comes back as an
  // empty string rather than being dropped.
  EXPECT_EQ(tail.TakeNewLines(), (std::vector<std::string>{"{\"b\":2}", ""}));
  // 17 is every byte written: 8 for the first line, 4 for the piece, 5 for the rest and the blank
  // line.
  EXPECT_EQ(tail.Size(), 17u);
  // Removes the temporary file; the test leaves nothing behind when it passes.
  unlink(path);
}

// ---- The keys --------------------------------------------------------------

TEST(KeyDraw, OneSeedGivesOneSequenceAndAnotherSeedAnother) {
  // Flattens 200 actions into one string: each key label, the reset answer if any, and the cycle
  // stop with its request count. A difference in any part of any action therefore changes the
  // string.
  auto labels = [](uint64_t seed) {
    KeyDraw draw(seed, false);
    std::string keys;
    for (int i = 0; i < 200; ++i) {
      const Action a = draw.Next();
      keys += a.key.Label() + (a.answer ? "/" + a.answer->Label() : "") +
              (a.stop ? "/" + a.stop->Label() + std::to_string(a.stopAfterRequests) : "") + " ";
    }
    return keys;
  };
  // The same seed must replay the same sequence exactly. A different seed must differ somewhere
  // within the 200 draws.
  EXPECT_EQ(labels(42), labels(42));
  EXPECT_NE(labels(42), labels(43));
}

// Twenty thousand draws from one seed are taken as enough to reach every listed key at least once.
TEST(KeyDraw, CoversEveryMenuKeyShiftArrowsUnboundKeysResetAnswersAndCycleStops) {
  KeyDraw draw(7, false);
  std::set<std::string> keys, answers, stops;
  for (int i = 0; i < 20000; ++i) {
    const Action a = draw.Next();
    keys.insert(a.key.Label());
    // An answer comes with a draw exactly when the key's command is Reset, and never otherwise.
    EXPECT_EQ(a.answer.has_value(), a.key.command == Command::Reset) << a.key.Label();
    // A stop comes exactly with the commands IsCycle selects.
    EXPECT_EQ(a.stop.has_value(), IsCycle(a.key.command)) << a.key.Label();
    if (a.answer) answers.insert(a.answer->Label());
    if (a.stop) {
      stops.insert(a.stop->Label());
      // Every stop falls due after between 1 and 60 requests, both ends included.
      EXPECT_GE(a.stopAfterRequests, 1);
      EXPECT_LE(a.stopAfterRequests, 60);
    }
  }
  // The menu keys in both cases, the arrows with and without Shift, and keys outside the menu such
  // as A, x, Tab, F1 and Ctrl+C.
  for (const char* key : {"1", "2", "I", "i", "R", "r", "n", "N", "s", "S", "w", "W", "f", "F", "b", "B", "t", "T",
                          "Up", "Down", "Left", "Right", "Shift+Up", "Shift+Down", "A", "x", "Tab", "F1", "Ctrl+C"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
  // Esc is kept out of the draw and offered only through QuitKey, so a run cannot end before its
  // last key.
  EXPECT_FALSE(keys.count("Esc")) << "Esc at the menu ends the visit: only the last key";
  // Equality, not inclusion: all five answers must turn up, and no others.
  EXPECT_EQ(answers, (std::set<std::string>{"Y", "y", "N", "n", "x"}));
  // Unlike at the menu, Esc may be drawn as the key that stops a cycle.
  EXPECT_TRUE(stops.count("Esc"));
  EXPECT_TRUE(stops.count("Up"));
  EXPECT_EQ(KeyDraw::QuitKey().Label(), "Esc");
}

// With the second constructor argument set to true, Ctrl+C must still be among the drawn keys.
TEST(KeyDraw, DrawsCtrlCOnWindowsTooWhereItIsAKeyAsOnLinux) {
  KeyDraw draw(7, true);
  bool drawn = false;
  // Stops at the first Ctrl+C, so a pass costs no more draws than it needs.
  for (int i = 0; i < 20000 && !drawn; ++i) drawn = draw.Next().key.Label() == "Ctrl+C";
  EXPECT_TRUE(drawn);
}

// ---- The bounds ------------------------------------------------------------

TEST(Bounds, AWaitOfNUnitsLastsItsTicks) {
  // Every expected wait is a whole number of these ticks.
  const double tick = 1.0 / 18.2065;
  // 0, 2, 3 and 10 units must last 2, 6, 8 and 20 ticks. The tolerance only absorbs floating
  // rounding.
  EXPECT_NEAR(WaitSeconds(0), 2 * tick, 1e-9);
  EXPECT_NEAR(WaitSeconds(2), 6 * tick, 1e-9);
  EXPECT_NEAR(WaitSeconds(3), 8 * tick, 1e-9);
  EXPECT_NEAR(WaitSeconds(10), 20 * tick, 1e-9);
}

TEST(Bounds, AWorstTransactionIsFourFailedReadsAWritesWaitsAndTheDrain) {
  SimTiming timing;
  // With the defaults this is 4 × (0.1 + 0.035521 + 0.003) + 0.165 + 0.3, about 1.019 s.
  EXPECT_NEAR(WorstTransactionSeconds(timing), 4 * (0.1 + 31 * 11.0 / 9600 + 0.003) + 3 * 0.055 + 0.3, 1e-9);
  // Zeroing these two fields removes the 31 × 11 / 9600 and 0.003 terms. A zero line rate must
  // therefore drop its term, not divide by zero.
  timing.lineRate = 0;
  timing.scanMs = 0;
  // 4 × 0.1 + 3 × 0.055 + 0.3 = 0.865 s.
  EXPECT_NEAR(WorstTransactionSeconds(timing), 0.865, 1e-9);
}

TEST(Bounds, GrowWithWhatTheCommandWaitsFor) {
  const SimTiming timing;
  // T is about 1.019 s with the default timing. Every bound below is built from it.
  const double T = WorstTransactionSeconds(timing);
  const KeyBound beep = BoundFor(Command::Beep, timing, 0);
  // A key without a command owes the display pass alone.
  EXPECT_EQ(beep.transactions, 4);
  // 4 × 1.019 + 0.101, about 4.177 s, plus the load allowance.
  EXPECT_NEAR(beep.Seconds(timing), 4 * T + 0.101 + kLoadAllowance, 1e-9);
  // A lift move waits out its travel to the farthest target: from the lift
  // where it stands, or to the top.
  const KeyBound low = BoundFor(Command::LiftPair, timing, 0);
  // From 40000 the farthest target lies back at 0: 20 s of travel, 15.575 s more than from 0,
  // within 0.01 s.
  const KeyBound high = BoundFor(Command::LiftPair, timing, 40000);
  EXPECT_GE(low.travel, 8850.0 / 2000);
  EXPECT_NEAR(high.travel - low.travel, (40000.0 - 8850.0) / 2000, 0.01);
  // At least four waits of ten units, each 20 ticks.
  EXPECT_GE(low.waits, 4 * WaitSeconds(10));
  // Every command bound holds the beep's.
  for (Command c : {Command::LiftJog, Command::TurnStep, Command::TurnSlot, Command::TurnToggle,
                    Command::TurnTest, Command::Shovel, Command::ShovelTest, Command::Swap, Command::SwapTest,
                    Command::Initialize, Command::Reset}) {
    // Strictly greater: every command owes the display pass plus something of its own. The failure
    // names the command.
    EXPECT_GT(BoundFor(c, timing, 0).Seconds(timing), beep.Seconds(timing)) << CommandName(c);
  }
  // A turn test stopped by a key: the step under way and the one that saw it.
  EXPECT_GT(BoundFor(Command::TurnTest, timing, 0).Seconds(timing),
            2 * (BoundFor(Command::TurnToggle, timing, 0).Seconds(timing) - beep.Seconds(timing)));
  // Esc at the menu: the reset and CQ, no display pass after.
  EXPECT_EQ(BoundFor(Command::Quit, timing, 0).transactions, 7);
}

// Options comes as flag and value pairs for the simulator's command line, hence the even count.
// The first pair carries the lift speed of 2000 that the bounds use.
TEST(Timing, NamesItsSimulatorOptionsAndTheHighestTarget) {
  SimTiming timing;
  const std::vector<std::string> options = timing.Options();
  ASSERT_EQ(options.size() % 2, 0u);
  EXPECT_EQ(options[0], "--lift-speed");
  EXPECT_EQ(options[1], "2000");
  // 20 × 420 + 300 + 150 = 8850, the figure the lift bound above travels to.
  EXPECT_EQ(timing.HighestTarget(), 20 * 420 + 300 + 150);
  timing.levels = 1;
  // With one level the highest target is 2120.
  EXPECT_EQ(timing.HighestTarget(), 2000 + 120);  // the transfer pair is higher then
}

// ---- The trace and the log ------------------------------------------------

TraceBook TraceOf(const std::vector<std::string>& lines) {
  // Builds a trace from lines that must all be accepted. EXPECT keeps going, so every refused line
  // is reported, not just the first.
  TraceBook trace;
  for (const std::string& line : lines) EXPECT_TRUE(trace.Add(line)) << line;
  return trace;
}

// LogBook::Add reports nothing here; callers read malformed lines back through BadLines and
// FirstBadLine.
LogBook LogOf(const std::vector<std::string>& lines) {
  LogBook log;
  for (const std::string& line : lines) log.Add(line);
  return log;
}

// Replies pair with requests strictly in arrival order. The first CR takes the silence and the
// second takes the garbled, late CC.
TEST(TraceBook, PairsRepliesWithRequestsInOrderAndCountsTheFaultsPutIn) {
  // Five requests and five replies, every reply after its request, so no request is left open.
  const TraceBook trace = TraceOf({
      R"({"t":0.1,"request":"CR"})",
      R"({"t":0.2,"request":"CR"})",
      R"({"t":0.3,"reply":null,"fault":"silence"})",
      R"({"t":0.4,"reply":"CC","fault":"garbled+late"})",
      R"({"t":0.5,"request":"RD DM6"})",
      R"({"t":0.5,"reply":null,"fault":"silence"})",
      R"({"t":0.6,"request":"RD DM6"})",
      R"({"t":0.7,"reply":"E1","fault":"error"})",
      R"({"t":0.8,"request":"RD DM6"})",
      R"({"t":0.8,"reply":null,"fault":"silence"})",
  });
  ASSERT_EQ(trace.Frames().size(), 5u);
  // Settled: no request still waits for its reply.
  EXPECT_TRUE(trace.Settled());
  // A silenced request counts as not delivered, even though its reply line exists.
  EXPECT_FALSE(trace.Frames()[0].delivered);
  EXPECT_EQ(trace.Frames()[1].reply, "CC");
  EXPECT_EQ(trace.Frames()[1].faults, "garbled+late");
  // A compound fault such as garbled+late counts once under each of its parts.
  EXPECT_EQ(trace.Injected().at("silence"), 3);
  EXPECT_EQ(trace.Injected().at("garbled"), 1);
  EXPECT_EQ(trace.Injected().at("late"), 1);
  EXPECT_EQ(trace.Injected().at("error"), 1);
  EXPECT_EQ(trace.Silences(), 3);  // none of the three follows another
}

// An event is placed at the request whose reply has not come yet. Here that is the write, frame 1,
// since the read's reply came at 1.010.
TEST(TraceBook, PlacesCollisionsAndLiftMovesAtTheRequestBeingCarriedOut) {
  const TraceBook trace = TraceOf({
      R"({"t":1.000,"request":"RD DM6"})",
      R"({"t":1.010,"reply":"00100"})",
      R"({"t":1.020,"request":"WR DM6 300"})",
      R"({"t":1.021,"event":"lift","detail":"lift from 100 to 300"})",
      R"({"t":1.021,"event":"collision","detail":"lift moved from 100 to 300 while the turn is not in"})",
      R"({"t":1.030,"reply":"OK"})",
  });
  ASSERT_EQ(trace.Collisions().size(), 1u);
  EXPECT_EQ(trace.Collisions()[0].frame, 1u);
  ASSERT_EQ(trace.LiftMoves().size(), 1u);
  // from and to are read from the numbers in the lift event's detail text.
  EXPECT_EQ(trace.LiftMoves()[0].from, 100);
  EXPECT_EQ(trace.LiftMoves()[0].to, 300);
  EXPECT_EQ(trace.LiftMoves()[0].frame, 1u);
}

// A cut record and a reply with no open request are both refused and both counted.
TEST(TraceBook, RefusesLinesThatAreNoRecordsAndRepliesWithoutRequests) {
  TraceBook trace;
  EXPECT_FALSE(trace.Add("{\"t\":1,"));
  EXPECT_FALSE(trace.Add(R"({"t":1,"reply":"OK"})"));
  EXPECT_EQ(trace.BadLines(), 2);
}

// Six transactions with seven attempts in all: the first RD DM6 took two, and its first attempt
// got no answer. Two keys come between them, and the start event opens the log.
const std::vector<std::string> kLog = {
    R"({"t":0.000,"event":"start","detail":"carousel-service 0.4.0","version":"0.4.0"})",
    R"({"t":2.021,"request":"CR","reply":"CC","attempts":1,"ms":14})",
    R"({"t":5.000,"event":"key","detail":"Up Lift Up","key":"Up","command":"Lift Up"})",
    R"({"t":5.100,"request":"RD DM6","reply":"00100","attempts":2,"ms":90,"hash":"x1"})",
    R"({"t":5.100,"event":"fault","detail":"no answer","request":"RD DM6","attempt":1})",
    R"({"t":5.200,"request":"RD DM6","reply":"00100","attempts":1,"ms":20})",
    R"({"t":5.300,"request":"WR DM6 120","reply":"OK","attempts":1,"ms":20})",
    R"({"t":6.000,"event":"key","detail":"s Shovel In/Out","key":"s","command":"Shovel In/Out"})",
    R"({"t":6.100,"request":"RD T13","reply":"1,00040,00040","attempts":1,"ms":20})",
    R"({"t":6.200,"request":"ST 1701","reply":"OK","attempts":1,"ms":20})",
};

// Frames count attempts, not transactions: 0 is CR, 1 and 2 the two attempts of the first read, 3
// the second read, 4 the write, and 5 and 6 follow the s key.
TEST(LogBook, ReadsTransactionsKeysAndFaultsAndTiesEachFrameToItsKey) {
  const LogBook log = LogOf(kLog);
  EXPECT_EQ(log.Lines(), 10);
  EXPECT_EQ(log.BadLines(), 0);
  EXPECT_EQ(log.Transactions().size(), 6u);
  EXPECT_EQ(log.Frames(), 7u);
  // One retry: the one attempt beyond the first.
  EXPECT_EQ(log.Retries(), 1);
  EXPECT_EQ(log.Faults().at("no answer"), 1);
  ASSERT_EQ(log.Keys().size(), 2u);
  EXPECT_EQ(log.Keys()[1].key, "s");
  EXPECT_EQ(log.KeyOfFrame(0), -1);  // CR, at the start-up
  EXPECT_EQ(log.KeyOfFrame(1), 0);   // both attempts of the first reading
  EXPECT_EQ(log.KeyOfFrame(2), 0);
  EXPECT_EQ(log.KeyOfFrame(4), 0);   // the jog's target
  EXPECT_EQ(log.KeyOfFrame(6), 1);
  EXPECT_EQ(log.KeyOfFrame(7), -1);  // beyond the log
}

// The cut record and the bare "x" are both bad. The first of them is the one kept.
TEST(LogBook, CountsLinesThatDoNotParseAndKeepsTheFirst) {
  LogBook log = LogOf({R"({"t":1,"request":"CR","reply":"CC","attempts":1})", R"({"t":2,"request":"RD)", "x"});
  EXPECT_EQ(log.BadLines(), 2);
  EXPECT_EQ(log.FirstBadLine(), R"({"t":2,"request":"RD)");
}

// One request as the simulator saw it, and what came back.
struct Sent {
  std::string request;
  // Empty optional: the reply line is written as null.
  std::optional<std::string> reply;  // nothing: no reply
  // Empty: no fault field.
  std::string faults = "";
};

// Writes each Sent as a request line then a reply line, stepping the clock by 0.01 s.
// std::to_string prints six decimals, as in "0.010000". The texts go into the JSON as they are, so
// callers pass none with a quote or backslash.
std::vector<std::string> TraceLinesOf(const std::vector<Sent>& sent) {
  std::vector<std::string> lines;
  double t = 0;
  for (const Sent& s : sent) {
    lines.push_back("{\"t\":" + std::to_string(t += 0.01) + ",\"request\":\"" + s.request + "\"}");
    lines.push_back("{\"t\":" + std::to_string(t += 0.01) + ",\"reply\":" + (s.reply ? "\"" + *s.reply + "\"" : "null") +
                    (s.faults.empty() ? "" : ",\"fault\":\"" + s.faults + "\"") + "}");
  }
  return lines;
}

// The frames of kLog as the simulator saw them.
const std::vector<Sent> kFrames = {{"CR", "CC"},           {"RD DM6", std::nullopt}, {"RD DM6", "00100"},
                                   {"RD DM6", "00100"},    {"WR DM6 120", "OK"},     {"RD T13", "1,00040,00040"},
                                   {"ST 1701", "OK"}};

// The third argument is true when the run is at rest.
TEST(FrameCheck, AcceptsTheLogsFramesOneForOneWithTheTrace) {
  const TraceBook trace = TraceOf(TraceLinesOf(kFrames));
  const LogBook log = LogOf(kLog);
  FrameCheck check;
  EXPECT_EQ(check.Disagreement(trace, log, true), std::nullopt);
  // The check keeps its place between calls. A second pass resumes where the first stopped and
  // must find nothing new.
  EXPECT_EQ(check.Disagreement(trace, log, true), std::nullopt);  // and again, from where it stopped
}

// Only the fifth request of the trace differs. Requests are numbered from 1, so index 4 is
// "request 5", the log's first attempt at the write.
TEST(FrameCheck, NamesTheFirstRequestWhereTheyPart) {
  std::vector<Sent> other = kFrames;
  other[4].request = "WR DM6 140";
  FrameCheck check;
  EXPECT_EQ(check.Disagreement(TraceOf(TraceLinesOf(other)), LogOf(kLog), false),
            "request 5 of the trace is \"WR DM6 140\", the log's is \"WR DM6 120\" (attempt 1)");
}

TEST(FrameCheck, AtRestTheCountsMustBeEqual) {
  std::vector<Sent> more = kFrames;
  more.push_back({"RS 1701", "OK"});  // a request the log never names
  const TraceBook trace = TraceOf(TraceLinesOf(more));
  FrameCheck running;
  // While running, a trace ahead of the log is tolerated.
  EXPECT_EQ(running.Disagreement(trace, LogOf(kLog), false), std::nullopt);
  FrameCheck atRest;
  // At rest the counts must match: seven attempts in the log, eight requests in the trace.
  EXPECT_EQ(atRest.Disagreement(trace, LogOf(kLog), true), "the log names 7 requests, the trace holds 8");
}

// On a pseudo-terminal a request the starved controller has not read yet is
// discarded by the purge before the next attempt: the log marks that attempt
// "no answer", and the trace never holds it.
struct LostCase {
  // The gtest case name.
  const char* name;
  std::vector<std::string> log;  // after CR
  std::vector<Sent> frames;      // after CR
  // nullopt when the check must accept; otherwise the exact message expected.
  std::optional<std::string> disagreement;
};

class LostAttempts : public ::testing::TestWithParam<LostCase> {};

// Both sides get the same CR first, so each case starts matched.
TEST_P(LostAttempts, MayBeMissingFromTheTraceOnlyWhenUnanswered) {
  std::vector<std::string> log = {R"({"t":1,"request":"CR","reply":"CC","attempts":1})"};
  // The case's lines follow the common CR.
  log.insert(log.end(), GetParam().log.begin(), GetParam().log.end());
  std::vector<Sent> frames = {{"CR", "CC"}};
  frames.insert(frames.end(), GetParam().frames.begin(), GetParam().frames.end());
  FrameCheck check;
  EXPECT_EQ(check.Disagreement(TraceOf(TraceLinesOf(frames)), LogOf(log), true), GetParam().disagreement);
}

// The "no answer" mark for the first attempt of RS 1702.
const std::string kNoAnswer1 = R"({"t":2,"event":"fault","detail":"no answer","request":"RS 1702","attempt":1})";
// The same for its second attempt.
const std::string kNoAnswer2 = R"({"t":2,"event":"fault","detail":"no answer","request":"RS 1702","attempt":2})";

// Two unanswered attempts may leave only one frame, and an unanswered attempt before the answer
// may leave none. An answered attempt may never be missing. In the last case three attempts had
// only one without an answer, so at most one may be absent. Two are, and the check reports at the
// trace's third request.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostAttempts,
    ::testing::Values(
        LostCase{"TheLastOfUnansweredAttempts",
                 {R"({"t":2,"request":"RS 1702","reply":"","attempts":2})", kNoAnswer1, kNoAnswer2,
                  R"({"t":3,"request":"RD DM80","reply":"00001","attempts":1})"},
                 {{"RS 1702", std::nullopt}, {"RD DM80", "00001"}},
                 std::nullopt},
        LostCase{"AnUnansweredAttemptBeforeTheAnswer",
                 {R"({"t":2,"request":"RS 1702","reply":"OK","attempts":2})", kNoAnswer1,
                  R"({"t":3,"request":"RD DM80","reply":"00001","attempts":1})"},
                 {{"RS 1702", "OK"}, {"RD DM80", "00001"}},
                 std::nullopt},
        // The next transaction asks the same: the first run of frames must
        // not take the frame that is the next one's.
        LostCase{"BeforeTheSameRequestAgain",
                 {R"({"t":2,"request":"RS 1702","reply":"","attempts":2})", kNoAnswer1, kNoAnswer2,
                  R"({"t":3,"request":"RS 1702","reply":"OK","attempts":1})"},
                 {{"RS 1702", std::nullopt}, {"RS 1702", "OK"}},
                 std::nullopt},
        LostCase{"AnAnsweredAttemptIsNeverMissing",
                 {R"({"t":2,"request":"RS 1702","reply":"OK","attempts":1})",
                  R"({"t":3,"request":"RD DM80","reply":"00001","attempts":1})"},
                 {{"RD DM80", "00001"}},
                 "request 2 of the trace is \"RD DM80\", the log's is \"RS 1702\" (attempt 1)"},
        LostCase{"NoMoreMissingThanUnanswered",
                 {R"({"t":2,"request":"RS 1702","reply":"OK","attempts":3})", kNoAnswer1,
                  R"({"t":3,"request":"RD DM80","reply":"00001","attempts":1})"},
                 {{"RS 1702", "OK"}, {"RD DM80", "00001"}},
                 "request 3 of the trace is \"RD DM80\", the log's is \"RS 1702\" (attempt 2)"}),
    [](const ::testing::TestParamInfo<LostCase>& tested) { return std::string(tested.param.name); });

// A requests event adds its count to the log's total. 7 attempts plus 3 gives 10, which the trace
// must hold exactly at rest.
TEST(FrameCheck, ALogThatCountsRequestsIsHeldToTheSum) {
  std::vector<std::string> log = kLog;
  log.push_back(R"({"t":70,"event":"requests","detail":"3 answered in minute 1","minute":1,"count":3})");
  std::vector<Sent> frames = kFrames;
  for (int i = 0; i < 3; ++i) frames.push_back({"RD DM6", "00100"});
  FrameCheck check;
  EXPECT_EQ(check.Disagreement(TraceOf(TraceLinesOf(frames)), LogOf(log), true), std::nullopt);
  // One more read makes 11, one past the log's sum.
  frames.push_back({"RD DM6", "00100"});
  FrameCheck again;
  EXPECT_EQ(again.Disagreement(TraceOf(TraceLinesOf(frames)), LogOf(log), true),
            "the log accounts for 10 requests, the trace holds 11");
}

// The answer the log gives for a transaction, against what the trace says
// the controller sent.
struct AnswerCase {
  // The gtest case name.
  const char* name;
  std::vector<Sent> frames;  // CR, then one or more RD 6902
  std::string logged;        // the log's answer to the RD 6902 transaction (2 attempts)
  // Whether the check must accept the logged answer.
  bool accepted;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreRepliesTheControllerSent) {
  const LogBook log = LogOf({R"({"t":1,"request":"CR","reply":"CC","attempts":1})",
                             R"({"t":2,"request":"RD 6902","reply":")" + GetParam().logged + R"(","attempts":2})"});
  FrameCheck check;
  // The trace's RD 6902 frames are matched against the log's one transaction of two attempts.
  const std::optional<std::string> found = check.Disagreement(TraceOf(TraceLinesOf(GetParam().frames)), log, true);
  EXPECT_EQ(!found.has_value(), GetParam().accepted) << found.value_or("");
}

// A logged answer is accepted when some attempt's reply could yield it. That is the answer to the
// second attempt, or a late first reply. A garbled reply may read as anything, so "0" passes
// against a garbled "1". A "0" nothing sent is refused. So is "1\r\n1", decoded from the escaped
// text, because it glues two replies together.
INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    ::testing::Values(
        AnswerCase{"TheSecondAttemptsReply", {{"CR", "CC"}, {"RD 6902", std::nullopt}, {"RD 6902", "1"}}, "1", true},
        // The first attempt's reply came late, during the second attempt's read.
        AnswerCase{"TheFirstAttemptsLateReply", {{"CR", "CC"}, {"RD 6902", "0", "late"}, {"RD 6902", "1"}}, "0", true},
        // Two replies glued into one: the controller sent neither so.
        AnswerCase{"TwoRepliesAsOne",
                   {{"CR", "CC"}, {"RD 6902", "1", "late"}, {"RD 6902", "1"}},
                   "1\\u000d\\u000a1",
                   false},
        AnswerCase{"AnInventedAnswer", {{"CR", "CC"}, {"RD 6902", std::nullopt}, {"RD 6902", "1"}}, "0", false},
        AnswerCase{"AGarbledReplyMayReadAsAnything",
                   {{"CR", "CC"}, {"RD 6902", "1", "garbled"}, {"RD 6902", std::nullopt}},
                   "0",
                   true}),
    [](const ::testing::TestParamInfo<AnswerCase>& tested) { return std::string(tested.param.name); });

// ---- Motions ------------------------------------------------------------------

struct MotionCase {
  // The gtest case name.
  const char* name;
  std::vector<std::string> trace;  // the frames of the Right key's write, after CR
  std::string logged;              // the log's transaction of that write
  bool accepted;
  // How many motions the check must excuse as ones the program cannot tell apart.
  long excused;
};

class Motions : public ::testing::TestWithParam<MotionCase> {};

// A single Right key, logged as a turn step, whose write the case varies.
TEST_P(Motions, EachCarriedOutKeyMovesTheCarouselOnce) {
  std::vector<std::string> trace = {R"({"t":1.000,"request":"CR"})", R"({"t":1.010,"reply":"CC"})"};
  trace.insert(trace.end(), GetParam().trace.begin(), GetParam().trace.end());
  const LogBook log = LogOf({R"({"t":1,"request":"CR","reply":"CC","attempts":1})",
                             R"({"t":2,"event":"key","detail":"Right","key":"Right","command":"Turn 1 Step Out"})",
                             GetParam().logged});
  // Placement comes first: MotionCheck takes the FrameCheck's result as an argument to tie frames
  // to the key.
  FrameCheck placed;
  placed.Disagreement(TraceOf(trace), log, true);
  MotionCheck check;
  const std::optional<std::string> found =
      check.Disagreement(TraceOf(trace), log, placed, {Command::TurnStep}, SimTiming{}, true);
  EXPECT_EQ(!found.has_value(), GetParam().accepted) << found.value_or("");
  // Zero except in the three cases the comment inside names.
  EXPECT_EQ(check.Tally().excused, GetParam().excused);
  // Exactly one key was held to the rule in every case.
  EXPECT_EQ(check.Tally().keys, 1);
}

// A garbled or late OK still means the controller carried the write out. A silence or an error
// answer means it did not. The carousel moves once per delivered OK: a damaged answer followed by
// a resend moves it twice and is refused. So is a logged OK the trace never shows. The late cases
// differ in the reply's delay: 145 ms after the request is excused, 110 ms is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Motions,
    ::testing::Values(
        MotionCase{"AnsweredOnce",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.020,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":1})", true, 0},
        // The fault this check is for: a damaged answer taken for none.
        MotionCase{"SentAgainAfterADamagedAnswer",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.020,"reply":"\u0000K","fault":"garbled"})",
                    R"({"t":2.080,"request":"WR DM50 52"})", R"({"t":2.100,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":2})", false, 0},
        MotionCase{"ASilenceThenAnAnswer",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.150,"reply":null,"fault":"silence"})",
                    R"({"t":2.200,"request":"WR DM50 52"})", R"({"t":2.220,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":2})", true, 0},
        MotionCase{"AnErrorAnswerThenAnAnswer",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.020,"reply":"E1","fault":"error"})",
                    R"({"t":2.080,"request":"WR DM50 52"})", R"({"t":2.100,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":2})", true, 0},
        MotionCase{"NoAnswerAtAllNoMotion",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.150,"reply":null,"fault":"silence"})",
                    R"({"t":2.200,"request":"WR DM50 52"})", R"({"t":2.350,"reply":null,"fault":"silence"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"","attempts":2})", true, 0},
        MotionCase{"AnsweredButNeverCarriedOut",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.150,"reply":null,"fault":"silence"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":1})", false, 0},
        // What the program cannot tell: an answer garbled into an error
        // answer is asked again, an error answer garbled into another is
        // taken as carried out, and an answer that began past its window
        // can be taken for none.
        MotionCase{"AnAnswerGarbledIntoAnErrorAnswer",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.020,"reply":"EK","fault":"garbled"})",
                    R"({"t":2.080,"request":"WR DM50 52"})", R"({"t":2.100,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":2})", true, 1},
        MotionCase{"AnErrorAnswerGarbledIntoAnother",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.020,"reply":"\u00001","fault":"error+garbled"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"\u00001","attempts":1})", true, 1},
        MotionCase{"AnAnswerPastTheLateWindow",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.145,"reply":"OK","fault":"late"})",
                    R"({"t":2.131,"request":"WR DM50 52"})", R"({"t":2.170,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":2})", true, 1},
        MotionCase{"ALateAnswerInsideTheWindowIsNoExcuse",
                   {R"({"t":2.000,"request":"WR DM50 52"})", R"({"t":2.110,"reply":"OK","fault":"late"})",
                    R"({"t":2.120,"request":"WR DM50 52"})", R"({"t":2.140,"reply":"OK"})"},
                   R"({"t":2,"request":"WR DM50 52","reply":"OK","attempts":2})", false, 0}),
    [](const ::testing::TestParamInfo<MotionCase>& tested) { return std::string(tested.param.name); });

// The shovel write and the jog write are each sent twice after a garbled OK. Only the jog is held
// to one motion.
TEST(Motions, OnlyTurnStepsAndLiftKeysAreHeldAndTheLastKeyWaitsForRest) {
  const std::vector<std::string> trace = {
      R"({"t":1.000,"request":"CR"})",         R"({"t":1.010,"reply":"CC"})",
      R"({"t":2.000,"request":"ST 1701"})",    R"({"t":2.020,"reply":"\u0000K","fault":"garbled"})",
      R"({"t":2.080,"request":"ST 1701"})",    R"({"t":2.100,"reply":"OK"})",
      R"({"t":3.000,"request":"WR DM6 140"})", R"({"t":3.020,"reply":"\u0000K","fault":"garbled"})",
      R"({"t":3.080,"request":"WR DM6 140"})", R"({"t":3.100,"reply":"OK"})",
  };
  const LogBook log = LogOf({R"({"t":1,"request":"CR","reply":"CC","attempts":1})",
                             R"({"t":2,"event":"key","detail":"s","key":"s","command":"Shovel In/Out"})",
                             R"({"t":2,"request":"ST 1701","reply":"OK","attempts":2})",
                             R"({"t":3,"event":"key","detail":"Up","key":"Up","command":"Lift Up"})",
                             R"({"t":3,"request":"WR DM6 140","reply":"OK","attempts":2})"});
  const std::vector<Command> pressed = {Command::Shovel, Command::LiftJog};
  FrameCheck placed;
  // ASSERT, because the motion check below rests on this placement.
  ASSERT_EQ(placed.Disagreement(TraceOf(trace), log, true), std::nullopt);
  MotionCheck check;
  // The shovel key is not held to it; the jog, the last key, only at rest.
  EXPECT_EQ(check.Disagreement(TraceOf(trace), log, placed, pressed, SimTiming{}, false), std::nullopt);
  // Not at rest, nothing is held yet: the shovel never is, and the jog is the last key.
  EXPECT_EQ(check.Tally().keys, 0);
  // At rest the jog, menu key 2, counts two motions against one carried out.
  EXPECT_EQ(check.Disagreement(TraceOf(trace), log, placed, pressed, SimTiming{}, true),
            "menu key 2 (Up, a lift jog) moved the carousel 2 times; the program carried it out 1 times");
}

// ---- Collisions ------------------------------------------------------------

struct CollisionCase {
  // The gtest case name.
  const char* name;
  std::vector<std::string> trace;  // after kFrames' seven requests and replies
  // The cause Attribute must name.
  Cause cause;
};

class Collisions : public ::testing::TestWithParam<CollisionCase> {};

// The trace stops at the jog's write with its reply still open; each case continues from there.
TEST_P(Collisions, AreAllowedOnlyAfterAJog) {
  // The log's seven frames: CR; the Up key (RD DM6 x3, WR DM6 120); the s key (RD T13, ST 1701).
  std::vector<std::string> log = kLog;
  // The F key, given as a lift pair move in the pressed list below, with its write of 2120.
  log.push_back(R"({"t":7.000,"event":"key","detail":"F","key":"F","command":"Higher x-Fer.Position"})");
  log.push_back(R"({"t":7.100,"request":"WR DM6 2120","reply":"OK","attempts":1,"ms":20})");
  // The first RD DM6 gets a null reply with no fault field, standing for the log's unanswered
  // attempt.
  std::vector<std::string> lines = {
      R"({"t":1.000,"request":"CR"})",      R"({"t":1.010,"reply":"CC"})",
      R"({"t":5.000,"request":"RD DM6"})",  R"({"t":5.010,"reply":null})",
      R"({"t":5.080,"request":"RD DM6"})",  R"({"t":5.090,"reply":"00100"})",
      R"({"t":5.100,"request":"RD DM6"})",  R"({"t":5.110,"reply":"00100"})",
      R"({"t":5.200,"request":"WR DM6 120"})",
  };
  for (const std::string& line : GetParam().trace) lines.push_back(line);
  const TraceBook trace = TraceOf(lines);
  // Each case must hold exactly one collision, the one Attribute judges.
  ASSERT_EQ(trace.Collisions().size(), 1u);
  // The commands in the order the three keys were pressed.
  const std::vector<Command> pressed = {Command::LiftJog, Command::Shovel, Command::LiftPair};
  FrameCheck placed;
  // Not at rest: placement only, since the log and the trace need not end together.
  placed.Disagreement(trace, LogOf(log), false);
  // The cause is judged from where the collision falls relative to the keys and lift moves.
  EXPECT_EQ(Attribute(trace.Collisions()[0], trace, LogOf(log), pressed, SimTiming{}, placed).cause, GetParam().cause);
}

// At speed 2000 a move of 300 units lasts 0.15 s. The jog's move starting at 5.201 runs until
// about 5.351. A shovel write at 5.300 falls inside it and is blamed on the jog; one at 5.400 is
// not. A collision during the pair key's move is Other, not Jog.
INSTANTIATE_TEST_SUITE_P(
    Causes, Collisions,
    ::testing::Values(
        // The jog itself moved the lift with the turn out.
        CollisionCase{"SetOffByTheJog",
                      {R"({"t":5.201,"event":"lift","detail":"lift from 100 to 120"})",
                       R"({"t":5.201,"event":"collision","detail":"lift moved from 100 to 120 while the turn is not in"})",
                       R"({"t":5.210,"reply":"OK"})"},
                      Cause::Jog},
        // The shovel went out while the jog's lift move was still under way.
        CollisionCase{"WhileTheJogsMoveIsUnderWay",
                      {R"({"t":5.201,"event":"lift","detail":"lift from 100 to 400"})", R"({"t":5.210,"reply":"OK"})",
                       R"({"t":5.250,"request":"RD T13"})", R"({"t":5.260,"reply":"1,00040,00040"})",
                       R"({"t":5.300,"request":"ST 1701"})",
                       R"({"t":5.301,"event":"collision","detail":"shovel went out during a lift move of 300 units"})",
                       R"({"t":5.310,"reply":"OK"})"},
                      Cause::Jog},
        // The same, once the jog's move had ended (150 ms for 300 units): no jog explains it.
        CollisionCase{"AfterTheJogsMoveEnded",
                      {R"({"t":5.201,"event":"lift","detail":"lift from 100 to 400"})", R"({"t":5.210,"reply":"OK"})",
                       R"({"t":5.250,"request":"RD T13"})", R"({"t":5.260,"reply":"1,00040,00040"})",
                       R"({"t":5.400,"request":"ST 1701"})",
                       R"({"t":5.401,"event":"collision","detail":"shovel went out during a lift move of 300 units"})",
                       R"({"t":5.410,"reply":"OK"})"},
                      Cause::Other},
        // A lift move of a pair key: never allowed to collide.
        CollisionCase{"SetOffByALiftMove",
                      {R"({"t":5.201,"event":"lift","detail":"lift from 100 to 120"})", R"({"t":5.210,"reply":"OK"})",
                       R"({"t":5.250,"request":"RD T13"})", R"({"t":5.260,"reply":"1,00040,00040"})",
                       R"({"t":5.300,"request":"ST 1701"})", R"({"t":5.310,"reply":"OK"})",
                       R"({"t":7.100,"request":"WR DM6 2120"})",
                       R"({"t":7.101,"event":"lift","detail":"lift from 120 to 2120"})",
                       R"x({"t":7.101,"event":"collision","detail":"lift moved 2000 units with the shovel out (at most 150)"})x",
                       R"({"t":7.110,"reply":"OK"})"},
                      Cause::Other}),
    [](const ::testing::TestParamInfo<CollisionCase>& tested) { return std::string(tested.param.name); });

// ---- The lift field --------------------------------------------------------

struct LiftCase {
  // The gtest case name.
  const char* name;
  std::vector<std::string> trace;
  // nullopt: no lift value is owed at rest.
  std::optional<uint16_t> expected;
};

class LiftAtRest : public ::testing::TestWithParam<LiftCase> {};

// The third argument is 0, the level the NeverMoved case reads.
TEST_P(LiftAtRest, IsHeldToTheSimulatorOnlyOnceTheLiftStood) {
  EXPECT_EQ(LiftFieldAtRest(TraceOf(GetParam().trace), SimTiming{}, 0), GetParam().expected);
}

// Lift speed 2000: 1000 units take 0.5 s.
const std::string kMove = R"({"t":2.000,"request":"WR DM6 1000"})";
// The 1000-unit move, which takes 0.5 s.
const std::string kMoved = R"({"t":2.001,"event":"lift","detail":"lift from 0 to 1000"})";
// The write's OK, after the lift event.
const std::string kOk = R"({"t":2.010,"reply":"OK"})";

// A value is owed only when the trace ends in two clean RD DM6 readings after the lift stood.
// Readings 0.5 s after the lift event qualify; ones at 0.48 s, while it still moved, do not.
// Neither does a reading with a fault, one with no reply, or a last request that is not an RD DM6.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiftAtRest,
    ::testing::Values(
        LiftCase{"NeverMoved",
                 {R"({"t":1.0,"request":"RD DM6"})", R"({"t":1.1,"reply":"00000"})", R"({"t":1.2,"request":"RD DM6"})",
                  R"({"t":1.3,"reply":"00000"})"},
                 0},
        LiftCase{"ReadAfterItArrived",
                 {kMove, kMoved, kOk, R"({"t":2.501,"request":"RD DM6"})", R"({"t":2.510,"reply":"01000"})",
                  R"({"t":2.520,"request":"RD DM6"})", R"({"t":2.530,"reply":"01000"})"},
                 1000},
        LiftCase{"ReadWhileItMoved",
                 {kMove, kMoved, kOk, R"({"t":2.480,"request":"RD DM6"})", R"({"t":2.490,"reply":"00958"})",
                  R"({"t":2.500,"request":"RD DM6"})", R"({"t":2.510,"reply":"00998"})"},
                 std::nullopt},
        LiftCase{"AReadingMetAFault",
                 {kMove, kMoved, kOk, R"({"t":3.0,"request":"RD DM6"})", R"({"t":3.1,"reply":"01000","fault":"late"})",
                  R"({"t":3.2,"request":"RD DM6"})", R"({"t":3.3,"reply":"01000"})"},
                 std::nullopt},
        LiftCase{"AReadingGotNoReply",
                 {kMove, kMoved, kOk, R"({"t":3.0,"request":"RD DM6"})", R"({"t":3.1,"reply":null})",
                  R"({"t":3.2,"request":"RD DM6"})", R"({"t":3.3,"reply":"01000"})"},
                 std::nullopt},
        LiftCase{"TheLastRequestsAreNoDisplayPass",
                 {kMove, kMoved, kOk, R"({"t":3.0,"request":"RD DM6"})", R"({"t":3.1,"reply":"01000"})",
                  R"({"t":3.2,"request":"RD T13"})", R"({"t":3.3,"reply":"1,00040,00040"})"},
                 std::nullopt}),
    [](const ::testing::TestParamInfo<LiftCase>& tested) { return std::string(tested.param.name); });

// The number sits in columns 30 to 34, counted from 1, of the row bearing the label. Blanks pad
// it, and text beyond column 34 is ignored.
TEST(LiftField, ReadsColumns30To34OfItsRow) {
  const std::vector<std::string> screen = {
      "      \u2500\u2500\u2500\u2500",
      "      Actual Lift Position    2120           Actual Trun Position     0",
  };
  // The label row is found below another row; 2120 sits right-aligned in the field.
  EXPECT_EQ(LiftField(screen), 2120);
  EXPECT_EQ(LiftField({"      Actual Lift Position   65535"}), 65535);
  // 7 stands in column 34; the x beyond the field is not read.
  EXPECT_EQ(LiftField({"      Actual Lift Position       7   x"}), 7);
  // A row too short to reach the field gives nothing.
  EXPECT_EQ(LiftField({"      Actual Lift Position"}), std::nullopt);
  // 1x2 lies inside the field and is not a number, so nothing is read.
  EXPECT_EQ(LiftField({"      Actual Lift Position     1x2"}), std::nullopt);
  EXPECT_EQ(LiftField({"      Shovel Position           IN"}), std::nullopt);
}

// ---- The report ------------------------------------------------------------

const char* const kReport = R"(Service report, carousel-service 0.4.0

  Operator       Max Muster

Commands
    0.000  -         start-up                 done, 1 request                           2.018 s
    5.000  Up        Lift Up                  done, 3 requests, 1 fault                 1.000 s
    6.000  s         Shovel In/Out            done, 2 requests                          0.500 s
   23.070  Esc       Quit                     ends the session
  Live readings  0 requests

Faults
  no answer             1
  error answer          0
  garbled reply         0
  late reply discarded  0
  late reply taken      0

  End            Esc, exit status 0
)";

// Rows give 1 + 3 + 2 requests and the live readings 0, matching the log's six transactions. Only
// the fault names asked for are read.
TEST(Report, ItsCountsAreTheLogs) {
  const LogBook log = LogOf(kLog);
  const ReportCounts counts = ReadReport(kReport, {"no answer", "garbled reply"});
  EXPECT_EQ(counts.requests, 6);
  EXPECT_EQ(counts.faults.at("no answer"), 1);
  // The fault table lists garbled reply with 0, so it is read as a 0 entry.
  EXPECT_EQ(counts.faults.at("garbled reply"), 0);
  EXPECT_EQ(ReportDisagrees(counts, log), std::nullopt);
}

// The report as the service record writes it: a table of commands with their
// requests, the readings at the menu, and the faults in the summary.
const char* const kRecordReport = R"(Service report, carousel-service 0.4.0

Commands
  Time      Key       Command                Outcome            Duration  Requests  Faults  Details
  06:59:16  -         start-up               done                2.018 s         1       0
  06:59:20  Up        Lift Up                done                1.000 s         2       1  lift to 120
  06:59:22  s         Shovel In/Out          done                0.500 s         2       0
  07:00:35  Space                            no command (beep)   0.000 s         0       0
  07:00:50  Esc       Quit                   ends the session
  At the menu    1 request for the live values

Summary
  Faults         1 fault (1 no answer)
  Log            intact: 10 lines chained from the start to the session's end
)";

TEST(Report, ItsCountsAreTheLogsInTheServiceRecordsWordingToo) {
  const LogBook log = LogOf(kLog);
  // Same counts from the record's wording: the requests column plus the menu's readings.
  const ReportCounts counts = ReadReport(kRecordReport, {"no answer", "garbled reply"});
  EXPECT_EQ(counts.requests, 6);  // five in the rows, one at the menu
  EXPECT_EQ(counts.faults.at("no answer"), 1);
  // The summary names only the faults that occurred, so garbled reply is absent rather than 0.
  EXPECT_EQ(counts.faults.count("garbled reply"), 0u);
  EXPECT_EQ(ReportDisagrees(counts, log), std::nullopt);
  // Only the names asked for and present are read. late reply taken is asked for but absent and
  // stays out of the map. The total of 23 is not the sum of the three named counts, and the map
  // still holds only those three.
  EXPECT_EQ(ReadReport("Summary\n  Faults         23 faults (9 no answer, 7 error answer, 5 late reply discarded)\n",
                       {"no answer", "error answer", "late reply discarded", "late reply taken"})
                .faults,
            (std::map<std::string, long>{{"no answer", 9}, {"error answer", 7}, {"late reply discarded", 5}}));
}

TEST(Report, DisagreementsAreNamed) {
  const LogBook log = LogOf(kLog);
  ReportCounts counts = ReadReport(kReport, {"no answer"});
  // The requests are compared first; the fault count still agrees here.
  counts.requests = 5;
  EXPECT_EQ(ReportDisagrees(counts, log), "the report counts 5 requests, the log holds 6");
  counts.requests = 6;
  counts.faults["no answer"] = 2;
  // Each differing fault is named with both counts.
  EXPECT_EQ(ReportDisagrees(counts, log), "the report counts 2 \"no answer\", the log holds 1");
  counts.faults.clear();
  // A fault the log holds must appear in the report; an absent entry is a disagreement of its own.
  EXPECT_EQ(ReportDisagrees(counts, log), "the report does not list the fault \"no answer\"");
}

}  // namespace
}  // namespace random_operator
