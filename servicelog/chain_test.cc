// The log's chain: what the writer writes, and what the check finds after a
// line was changed, removed or inserted, or the log was cut short.
#include "servicelog/chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "servicelog/log_state.h"
#include "servicelog/report.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::HasSubstr;
using testing::ServiceLogTest;
using testing::FileLines;
using testing::Joined;
using testing::Rechain;

// Adding a message in two pieces must give the same digest as hashing it in one go.
TEST(Sha256Test, GivesTheStandardDigestsInOneGoAndInSteps) {
  // FIPS 180-2's examples.
  EXPECT_EQ(HexOf(Sha256::Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexOf(Sha256::Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 steps;
  ASSERT_TRUE(steps.Ok());
  steps.Add("abcdbcdecdefdefgefghfghighijhi");
  steps.Add("jkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(HexOf(steps.Finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Finish starts anew.
  steps.Add("abc");
  // A digest of "abc" after Finish shows that no bytes of the earlier message are left.
  EXPECT_EQ(HexOf(steps.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RandomBytesTest, TwoDrawsDiffer) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  // Two 32-byte draws are equal with a chance of 2^-256, so any equality points at the source of
  // randomness.
  EXPECT_NE(a, b);
}

class ChainTest : public ServiceLogTest {
 protected:
  /// A short session written by the real writer; its lines, newline each.
  std::vector<std::string> WrittenLines() {
    std::string path;
    {
      // The inner block ends the log's life before FileLines reads its file.
      ServiceLog log(Settings(folder_));
      log.NoticeAnswered(true);
      log.PortChosen(1, "/dev/ttyS0");
      log.OperatorNamed("Tess");
      log.ComportOpened(0);
      log.TransactionDone(Answered("CR", "CC"));
      log.LinkResult(true);
      log.MenuShown();
      log.MenuKey("F", "Higher x-Fer.Position");
      log.TransactionDone(Answered("WR DM6 2120", "OK"));
      log.CommandDone();
      log.MenuKey("Esc", "Quit");
      log.ExitSteps();
      log.End(false, false, 0);
      path = log.Path();
    }
    return FileLines(path);
  }

  // Only the chain's verdict is kept from the record of the text.
  static ChainVerdict Check(const std::string& text) { return RecordOfText(text).chain; }
};

TEST_F(ChainTest, EveryLineCarriesItsNumberAndTheHashOfTheLineBefore) {
  const std::vector<std::string> lines = WrittenLines();
  ASSERT_GE(lines.size(), 10u);
  const std::optional<JsonObject> first = ParseJsonLine(lines[0]);
  ASSERT_TRUE(first);
  const std::string seed = first->at("seed").text;
  // 64 hex digits: a seed of 32 bytes.
  EXPECT_EQ(seed.size(), 64u);
  EXPECT_EQ(first->at("prev").text, HexOf(Sha256::Of(*BytesOfHex(seed))));
  EXPECT_EQ(first->at("n").number, 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::optional<JsonObject> line = ParseJsonLine(lines[i]);
    ASSERT_TRUE(line) << lines[i];
    // JSON numbers are read as doubles, so the expected number is converted too.
    EXPECT_EQ(line->at("n").number, static_cast<double>(i + 1));
    // Each line ends in its newline, and the hash is taken over the line without it, hence size()
    // - 1.
    EXPECT_EQ(line->at("prev").text, HexOf(Sha256::Of(lines[i - 1].substr(0, lines[i - 1].size() - 1))));
  }
  // Two logs never share a seed.
  EXPECT_NE(ParseJsonLine(WrittenLines()[0])->at("seed").text, seed);
}

TEST_F(ChainTest, AnIntactLogIsIntactToItsEnd) {
  const std::vector<std::string> lines = WrittenLines();
  const ChainVerdict v = Check(Joined(lines));
  EXPECT_EQ(v.state, ChainVerdict::State::Intact);
  EXPECT_EQ(v.intactLines, lines.size());
  // The last hash is that of the seal line, which is the line to keep elsewhere.
  EXPECT_EQ(v.lastHash, HexOf(Sha256::Of(lines.back().substr(0, lines.back().size() - 1))));
  // The last line is the seal, which covers the end line before it.
  EXPECT_TRUE(v.sealed);
  EXPECT_THAT(lines.back(), HasSubstr("\"event\":\"seal\""));
  EXPECT_THAT(lines[lines.size() - 2], HasSubstr("\"event\":\"end\""));
  const LogState state = StateOf(RecordOfText(Joined(lines)));
  EXPECT_EQ(state.text, "intact: " + std::to_string(lines.size()) +
                            " lines chained from the start to the seal after the session's end");
  EXPECT_EQ(state.status, log_status::kIntact);
  EXPECT_TRUE(state.ended);
}

// One alteration and the verdict it must bring; lastLine is checked only for Removed and Moved.
struct Alteration {
  const char* name;
  // Alters the lines of a log of at least ten lines.
  void (*alter)(std::vector<std::string>& lines);
  ChainVerdict::State state;
  uint64_t line, lastLine;
};

// Named in the test list by their name, not their bytes.
inline void PrintTo(const Alteration& c, std::ostream* os) { *os << c.name; }

void ChangeOperator(std::vector<std::string>& lines) {
  const std::size_t at = lines[3].find("Tess");
  lines[3].replace(at, 4, "Tom ");
}
void ChangeOneDigitOfALink(std::vector<std::string>& lines) {
  std::string& line = lines[5];
  char& c = line[line.find("\"prev\":\"") + 8];
  c = c == '0' ? '1' : '0';
}
void ChangeTheFirstLine(std::vector<std::string>& lines) {
  const std::size_t at = lines[0].find("\"user\":\"tech\"");
  lines[0].replace(at, 13, "\"user\":\"boss\"");
}
void ChangeTheSeed(std::vector<std::string>& lines) {
  char& c = lines[0][lines[0].find("\"seed\":\"") + 8];
  c = c == 'a' ? 'b' : 'a';
}
void RemoveOne(std::vector<std::string>& lines) { lines.erase(lines.begin() + 4); }
void RemoveThree(std::vector<std::string>& lines) { lines.erase(lines.begin() + 4, lines.begin() + 7); }
void RemoveTheFirst(std::vector<std::string>& lines) { lines.erase(lines.begin()); }
void InsertACopy(std::vector<std::string>& lines) { lines.insert(lines.begin() + 6, lines[2]); }
void InsertAForgery(std::vector<std::string>& lines) {
  lines.insert(lines.begin() + 6, "{\"t\":5.000,\"event\":\"fault\",\"detail\":\"no answer\",\"request\":\"CR\",\"attempt\":1}\n");
}
void InsertABlankLine(std::vector<std::string>& lines) { lines.insert(lines.begin() + 6, "\n"); }
void SwapTwo(std::vector<std::string>& lines) { std::swap(lines[4], lines[5]); }
void MoveOneDown(std::vector<std::string>& lines) {
  const std::string line = lines[4];
  lines.erase(lines.begin() + 4);
  lines.insert(lines.begin() + 7, line);
}
void MoveTheLastUp(std::vector<std::string>& lines) {
  lines.resize(10);
  std::swap(lines[8], lines[9]);
}
void InsertACopyOfALaterLine(std::vector<std::string>& lines) { lines.insert(lines.begin() + 2, lines[7]); }
void ChangeTheEnd(std::vector<std::string>& lines) {
  std::string& end = lines[lines.size() - 2];
  // Ten characters for ten: the seal no longer links to the end line, and with no line after the
  // seal, the end line (15) is named.
  end.replace(end.find("\"status\":0"), 10, "\"status\":3");
}
void AppendAfterTheSeal(std::vector<std::string>& lines) {
  // Chained as the writer would have chained it: the seal is the last line all the same.
  const std::string& seal = lines.back();
  lines.push_back("{\"t\":99.000,\"event\":\"note\",\"detail\":\"x\",\"n\":" + std::to_string(lines.size() + 1) +
                  ",\"prev\":\"" + HexOf(Sha256::Of(seal.substr(0, seal.size() - 1))) + "\"}\n");
}
void RemoveOneAndChangeOneLater(std::vector<std::string>& lines) {
  lines.erase(lines.begin() + 4);
  const std::size_t at = lines[7].find("\"t\":");
  lines[7].replace(at, 4, "\"t\" :");
}

class ChainAlteration : public ChainTest, public ::testing::WithParamInterface<Alteration> {};

TEST_P(ChainAlteration, NamesTheFirstLineAltered) {
  std::vector<std::string> lines = WrittenLines();
  ASSERT_GE(lines.size(), 10u);
  GetParam().alter(lines);
  const ChainVerdict v = Check(Joined(lines));
  EXPECT_EQ(v.state, GetParam().state) << VerdictText(v);
  EXPECT_EQ(v.line, GetParam().line) << VerdictText(v);
  if (GetParam().state == ChainVerdict::State::Removed || GetParam().state == ChainVerdict::State::Moved) {
    EXPECT_EQ(v.lastLine, GetParam().lastLine);
  }
  const LogState state = StateOf(RecordOfText(Joined(lines)));
  // Every alteration must also make the log's state say it was altered.
  EXPECT_THAT(state.text, ::testing::StartsWith("ALTERED after it was written: "));
  EXPECT_EQ(state.status, log_status::kAltered);
}

using State = ChainVerdict::State;
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainAlteration,
    ::testing::Values(Alteration{"ChangedLine", ChangeOperator, State::Changed, 4, 0},
                      Alteration{"ChangedLink", ChangeOneDigitOfALink, State::Changed, 6, 0},
                      Alteration{"ChangedFirstLine", ChangeTheFirstLine, State::Changed, 1, 0},
                      Alteration{"ChangedSeed", ChangeTheSeed, State::Changed, 1, 0},
                      Alteration{"RemovedLine", RemoveOne, State::Removed, 5, 5},
                      Alteration{"RemovedLines", RemoveThree, State::Removed, 5, 7},
                      Alteration{"RemovedFirstLine", RemoveTheFirst, State::Removed, 1, 1},
                      Alteration{"InsertedCopy", InsertACopy, State::Inserted, 6, 0},
                      Alteration{"InsertedForgery", InsertAForgery, State::Inserted, 6, 0},
                      Alteration{"InsertedBlankLine", InsertABlankLine, State::Inserted, 6, 0},
                      Alteration{"SwappedLines", SwapTwo, State::Moved, 6, 5},
                      Alteration{"LineMovedDown", MoveOneDown, State::Moved, 5, 8},
                      Alteration{"LastLineMovedUp", MoveTheLastUp, State::Moved, 10, 9},
                      Alteration{"InsertedCopyOfALaterLine", InsertACopyOfALaterLine, State::Inserted, 2, 0},
                      Alteration{"RemovedThenChanged", RemoveOneAndChangeOneLater, State::Removed, 5, 5},
                      Alteration{"ChangedEnd", ChangeTheEnd, State::Changed, 15, 0},
                      Alteration{"AppendedAfterTheSeal", AppendAfterTheSeal, State::Inserted, 16, 0}),
    [](const ::testing::TestParamInfo<Alteration>& c) { return std::string(c.param.name); });

TEST_F(ChainTest, ALogWithoutItsFirstLinesIsStillALogThatShowsTheRemoval) {
  std::vector<std::string> lines = WrittenLines();
  lines.erase(lines.begin(), lines.begin() + 2);
  const SessionRecord record = RecordOfText(Joined(lines));
  EXPECT_TRUE(record.isLog);
  EXPECT_EQ(StateOf(record).text, "ALTERED after it was written: lines 1 to 2 were removed");
  // A file that is no log at all stays none.
  EXPECT_FALSE(RecordOfText("{\"n\":1,\"prev\":\"00\"}\n").isLog);
  EXPECT_FALSE(RecordOfText("{\"n\":7}\n").isLog);
}

TEST(ChainVerdictText, SaysWhichWayALineWasMoved) {
  ChainVerdict v;
  v.state = ChainVerdict::State::Moved;
  v.line = 91, v.lastLine = 90;
  // lastLine below line reads as a move up; above it, as a move down.
  EXPECT_EQ(VerdictText(v), "line 91 was moved up, before line 90");
  v.line = 90, v.lastLine = 95;
  EXPECT_EQ(VerdictText(v), "line 90 was moved down, after line 95");
}

TEST_F(ChainTest, ALogCutShortIsIntactUpToItsLastWholeLineAndSaysSo) {
  std::vector<std::string> lines = WrittenLines();
  lines.resize(7);
  // The part line at the end has no newline: it is left out of the chain and only marks the record
  // cut short.
  std::string text = Joined(lines) + R"({"t":4.0,"request":"RD 19)";  // the line being written at the crash
  const SessionRecord record = RecordOfText(text);
  EXPECT_EQ(record.chain.state, ChainVerdict::State::Intact);
  EXPECT_EQ(record.chain.intactLines, 7u);
  EXPECT_TRUE(record.cutShort);
  const LogState state = StateOf(record);
  EXPECT_EQ(state.text,
            "CUT SHORT: intact up to line 7, where it stops without the session's end: the program was stopped, or "
            "the file was cut; the file ends in a part of a line, left out");
  EXPECT_EQ(state.name, "cut short");
  EXPECT_EQ(state.status, log_status::kIncomplete);
  // Down to its first line, it is still cut short, never intact.
  lines.resize(1);
  EXPECT_EQ(StateOf(RecordOfText(Joined(lines))).status, log_status::kIncomplete);
}

TEST_F(ChainTest, WithoutItsSealTheEndIsNotCoveredAndTheLogIsCutShort) {
  std::vector<std::string> lines = WrittenLines();
  lines.pop_back();
  EXPECT_EQ(StateOf(RecordOfText(Joined(lines))).status, log_status::kIncomplete);
  // The end changed and the seal taken away: nothing vouches for the end, and it says so.
  std::vector<std::string> forged = WrittenLines();
  ChangeTheEnd(forged);
  // Once the seal is gone, nothing links to the changed end, so the log can only be called cut
  // short, and the text says both readings.
  forged.pop_back();
  const LogState state = StateOf(RecordOfText(Joined(forged)));
  EXPECT_EQ(state.status, log_status::kIncomplete);
  EXPECT_THAT(state.text, HasSubstr("the session's end, without the seal that covers it: cut off there, or its end changed"));
}

TEST_F(ChainTest, ALogWhoseOnlyChangeIsCrLfLineEndingsIsIntactAndSaysSo) {
  const std::vector<std::string> lines = WrittenLines();
  const ChainVerdict asWritten = Check(Joined(lines));
  std::string converted;
  // Each newline becomes CR LF; the hashes are taken as written with LF, so a CR just before the
  // LF must be dropped before hashing.
  for (const std::string& line : lines) converted += line.substr(0, line.size() - 1) + "\r\n";
  const SessionRecord record = RecordOfText(converted);
  const LogState state = StateOf(record);
  EXPECT_EQ(state.status, log_status::kIntact) << state.text;
  EXPECT_TRUE(state.lineEndingsConverted);
  EXPECT_THAT(state.text, ::testing::StartsWith("intact, line endings converted: "));
  EXPECT_EQ(record.crlfLines, static_cast<int64_t>(lines.size()));
  // The hash to keep elsewhere is the same as the log's as written.
  EXPECT_EQ(record.chain.lastHash, asWritten.lastHash);
  // In any chunks: a CR at a chunk's end waits for what follows it.
  RecordBuilder builder;
  LineSplitter splitter([&builder](const LogLine& line) { builder.Line(line); }, true);
  // Chunks of 7 bytes put some CRs at a chunk's end, where the splitter must wait for the next
  // chunk to see if an LF follows.
  for (std::size_t i = 0; i < converted.size(); i += 7) splitter.Add(std::string_view(converted).substr(i, 7));
  splitter.Finish();
  EXPECT_EQ(StateOf(builder.Finish()).status, log_status::kIntact);
  // A CR anywhere else is a change.
  std::vector<std::string> changed = lines;
  changed[4].insert(5, "\r");
  EXPECT_EQ(StateOf(RecordOfText(Joined(changed))).status, log_status::kAltered);
}

TEST_F(ChainTest, ALogOfTheFirstFormatEndsWithItsEndLine) {
  // Written before the seal: no format in the start line, the end line last.
  std::vector<std::string> lines = WrittenLines();
  lines.pop_back();
  const std::size_t at = lines[0].find(",\"kind\":");
  // Removing from ",\"kind\": up to ,\"seed\" takes the format out of the start line.
  lines[0].erase(at, lines[0].find(",\"seed\"") - at);
  // After the edit the lines are rechained, and the intact status below shows that their links
  // then hold.
  Rechain(lines);
  const SessionRecord record = RecordOfText(Joined(lines));
  EXPECT_EQ(record.formatVersion, 1);
  const LogState state = StateOf(record);
  EXPECT_EQ(state.status, log_status::kIntact) << state.text;
  EXPECT_THAT(state.text, HasSubstr("a log of the first format: no line after the end covers it"));
}

TEST_F(ChainTest, ALogFromBeforeTheChainIsNotChainedNeverAltered) {
  const std::string old =
      R"({"t":0.000,"event":"start","detail":"carousel-service 0.4.0","version":"0.4.0","time":"2026-12-12T17:50:08+01:00","user":"tech","host":"pc"}
{"t":1.204,"event":"notice","detail":"accepted"}
{"t":72.027,"event":"end","detail":"Esc","reason":"Esc","status":0}
)";
  const SessionRecord record = RecordOfText(old);
  // No line carries a prev, so First stops at the first line with NotChained, which is never
  // reported as altered.
  EXPECT_EQ(record.chain.state, ChainVerdict::State::NotChained);
  const LogState state = StateOf(record);
  EXPECT_EQ(state.status, log_status::kNotChained);
  EXPECT_THAT(state.text, ::testing::StartsWith("not chained"));
  EXPECT_THAT(state.text, ::testing::Not(HasSubstr("ALTERED")));
}

}  // namespace
}  // namespace servicelog
