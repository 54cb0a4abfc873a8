// The log's chain: what the writer writes, and what the check finds after a
// line was changed, removed or inserted, or the log was cut short.
#include "servicelog/chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "servicelog/report.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::HasSubstr;
using testing::ServiceLogTest;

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
  EXPECT_EQ(HexOf(steps.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RandomBytesTest, TwoDrawsDiffer) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
}

class ChainTest : public ServiceLogTest {
 protected:
  /// A short session written by the real writer; its lines, newline each.
  std::vector<std::string> WrittenLines() {
    std::string path;
    {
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
    int error = 0;
    const std::string text = ReadWholeFile(path, error);
    EXPECT_EQ(error, 0);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end + 1 - start));
      start = end + 1;
    }
    return lines;
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
  }

  static ChainVerdict Check(const std::string& text) { return RecordOfText(text).chain; }
};

TEST_F(ChainTest, EveryLineCarriesItsNumberAndTheHashOfTheLineBefore) {
  const std::vector<std::string> lines = WrittenLines();
  ASSERT_GE(lines.size(), 10u);
  const std::optional<JsonObject> first = ParseJsonLine(lines[0]);
  ASSERT_TRUE(first);
  const std::string seed = first->at("seed").text;
  EXPECT_EQ(seed.size(), 64u);
  EXPECT_EQ(first->at("prev").text, HexOf(Sha256::Of(*BytesOfHex(seed))));
  EXPECT_EQ(first->at("n").number, 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::optional<JsonObject> line = ParseJsonLine(lines[i]);
    ASSERT_TRUE(line) << lines[i];
    EXPECT_EQ(line->at("n").number, static_cast<double>(i + 1));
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
  EXPECT_EQ(v.lastHash, HexOf(Sha256::Of(lines.back().substr(0, lines.back().size() - 1))));
  const SessionRecord record = RecordOfText(Joined(lines));
  EXPECT_EQ(LogCheckText(record), "intact: " + std::to_string(lines.size()) + " lines chained from the start to the session's end");
}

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

class ChainAlteration : public ChainTest, public ::testing::WithParamInterface<Alteration> {};

TEST_P(ChainAlteration, NamesTheFirstLineAltered) {
  std::vector<std::string> lines = WrittenLines();
  ASSERT_GE(lines.size(), 10u);
  GetParam().alter(lines);
  const ChainVerdict v = Check(Joined(lines));
  EXPECT_EQ(v.state, GetParam().state) << VerdictText(v);
  EXPECT_EQ(v.line, GetParam().line) << VerdictText(v);
  if (GetParam().state == ChainVerdict::State::Removed) {
    EXPECT_EQ(v.lastLine, GetParam().lastLine);
  }
  EXPECT_THAT(LogCheckText(RecordOfText(Joined(lines))), ::testing::StartsWith("ALTERED after it was written: "));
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
                      Alteration{"SwappedLines", SwapTwo, State::Inserted, 4, 0}),
    [](const ::testing::TestParamInfo<Alteration>& c) { return std::string(c.param.name); });

TEST_F(ChainTest, ALogCutShortIsIntactUpToItsLastWholeLineAndSaysSo) {
  std::vector<std::string> lines = WrittenLines();
  lines.resize(7);
  std::string text = Joined(lines) + R"({"t":4.0,"request":"RD 19)";  // the line being written at the crash
  const SessionRecord record = RecordOfText(text);
  EXPECT_EQ(record.chain.state, ChainVerdict::State::Intact);
  EXPECT_EQ(record.chain.intactLines, 7u);
  EXPECT_TRUE(record.cutShort);
  EXPECT_EQ(LogCheckText(record),
            "intact up to line 7, where it stops without the session's end (the program was stopped)");
  EXPECT_TRUE(LogIntact(record));
}

TEST_F(ChainTest, ALogFromBeforeTheChainIsNotChainedNeverAltered) {
  const std::string old =
      R"({"t":0.000,"event":"start","detail":"carousel-service 0.4.0","version":"0.4.0","time":"2026-12-12T17:50:08+01:00","user":"tech","host":"pc"}
{"t":1.204,"event":"notice","detail":"accepted"}
{"t":72.027,"event":"end","detail":"Esc","reason":"Esc","status":0}
)";
  const SessionRecord record = RecordOfText(old);
  EXPECT_EQ(record.chain.state, ChainVerdict::State::NotChained);
  EXPECT_FALSE(LogIntact(record));
  EXPECT_THAT(LogCheckText(record), ::testing::StartsWith("not chained"));
  EXPECT_THAT(LogCheckText(record), ::testing::Not(HasSubstr("ALTERED")));
}

}  // namespace
}  // namespace servicelog
