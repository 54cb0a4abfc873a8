// Reading a log as a stream: lines split the same way whatever the chunks,
// long lines bounded but hashed whole, a last line without its newline kept
// apart.
#include "servicelog/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servicelog/chain.h"
#include "servicelog/service_log_test_support.h"
#include "servicelog/session_record.h"

namespace servicelog {
namespace {

struct Seen {
  std::string text;
  bool whole, tooLong;
  std::string digest;
};

std::vector<Seen> Split(const std::string& bytes, std::size_t chunk) {
  std::vector<Seen> seen;
  LineSplitter splitter(
      [&](const LogLine& l) { seen.push_back({std::string(l.text), l.whole, l.tooLong, HexOf(l.digest)}); }, true);
  for (std::size_t i = 0; i < bytes.size(); i += chunk) splitter.Add(std::string_view(bytes).substr(i, chunk));
  splitter.Finish();
  return seen;
}

TEST(LineSplitterTest, TheSameLinesWhateverTheChunks) {
  const std::string bytes = "{\"a\":1}\n\n{\"b\":\"two\"}\nlast without newline";
  for (const std::size_t chunk : {1, 2, 3, 7, 64, 100000}) {
    const std::vector<Seen> seen = Split(bytes, chunk);
    ASSERT_EQ(seen.size(), 4u) << chunk;
    EXPECT_EQ(seen[0].text, "{\"a\":1}");
    EXPECT_EQ(seen[0].digest, HexOf(Sha256::Of("{\"a\":1}")));
    EXPECT_EQ(seen[1].text, "");
    EXPECT_TRUE(seen[1].whole);
    EXPECT_EQ(seen[2].text, "{\"b\":\"two\"}");
    EXPECT_EQ(seen[3].text, "last without newline");
    EXPECT_FALSE(seen[3].whole);
  }
}

TEST(LineSplitterTest, ALineBeyondTheLimitIsCutForReadingButHashedWhole) {
  const std::string huge(kLineLimit * 3 + 17, 'x');
  for (const std::size_t chunk : {std::size_t{4096}, kLineLimit + 1, std::size_t{1} << 20}) {
    const std::vector<Seen> seen = Split(huge + "\n{}\n", chunk);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].tooLong);
    EXPECT_EQ(seen[0].text.size(), kLineLimit);
    EXPECT_EQ(seen[0].digest, HexOf(Sha256::Of(huge)));
    EXPECT_FALSE(seen[1].tooLong);
    EXPECT_EQ(seen[1].text, "{}");
  }
  // Exactly at the limit is not too long.
  const std::vector<Seen> seen = Split(std::string(kLineLimit, 'y') + "\n", 1000);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].tooLong);
}

TEST(LineSplitterTest, NothingAtAllIsNoLine) { EXPECT_TRUE(Split("", 10).empty()); }

TEST(RecordBuilderTest, WantsNoMoreOnceTheFirstLineIsNoLogsStart) {
  const auto afterFirst = [](const std::string& first) {
    RecordBuilder builder;
    LineSplitter splitter([&builder](const LogLine& line) { builder.Line(line); }, true);
    splitter.Add(first);
    return builder.WantsMore(splitter.InLongLine());
  };
  EXPECT_TRUE(afterFirst(""));
  EXPECT_TRUE(afterFirst("{\"t\":0.000,\"event\":\"start\",\"detail\":\"x\"}\n"));
  EXPECT_TRUE(afterFirst("{\"t\":0.000,\"event\":\"sta"));  // a start may still come
  EXPECT_FALSE(afterFirst("root:x:0:0:root:/root:/bin/bash\n"));
  EXPECT_FALSE(afterFirst(std::string(kLineLimit + 1, '\0')));  // no newline yet, and too long for a start

  // Stopped in a long first line, the file counts as one whose first line is none.
  RecordBuilder builder;
  EXPECT_FALSE(builder.WantsMore(true));
  const SessionRecord record = builder.Finish();
  EXPECT_FALSE(record.isLog);
  EXPECT_EQ(record.lines, 1);
}

class ReadLogFileTest : public testing::ServiceLogTest {};

TEST_F(ReadLogFileTest, StopsAtTheChunkAfterWhichNothingMoreIsWanted) {
  const std::string path = testing::Utf8Path(scratch_ / "big.jsonl");
  {
    std::ofstream out(scratch_ / "big.jsonl", std::ios::binary);
    for (int i = 0; i < 100'000; ++i) out << "{\"line\":" << i << "}\n";
  }
  int lines = 0, asked = 0;
  LineSplitter splitter([&lines](const LogLine&) { ++lines; }, false);
  EXPECT_EQ(ReadLogFile(path, false, splitter, [&asked] { return ++asked < 2; }), "");
  EXPECT_EQ(asked, 2);
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 20'000);  // two chunks of 64 KiB, not the 1.3 MB

  // A file that is no log is read no further than its first chunk.
  std::string problem;
  const SessionRecord record = ReadSessionRecord(path, false, problem);
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(record.isLog);
  EXPECT_LT(record.lines, 20'000);
}

}  // namespace
}  // namespace servicelog
