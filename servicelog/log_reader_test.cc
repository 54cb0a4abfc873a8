// Reading a log as a stream: lines split the same way whatever the chunks,
// long lines bounded but hashed whole, a last line without its newline kept
// apart.
#include "servicelog/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servicelog/chain.h"

namespace servicelog {
namespace {

// One emitted line as the tests compare it, with the digest as hex so it compares as a string.
struct Seen {
  std::string text;
  bool whole, tooLong;
  std::string digest;
};

// Feeds `bytes` to a hashing splitter in pieces of `chunk` bytes, the last piece shorter when the
// size is not a multiple, then finishes it, so a last line without its newline comes out as not
// whole.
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
  // Chunk 1 splits every line and newline apart; 100000 passes the whole text in one Add, so whole
  // lines are emitted straight from the chunk without a copy.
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
  // The long line is 196625 bytes. With 4096, line_ fills over many calls; kLineLimit + 1 cuts
  // within the line; 1 << 20 holds the whole text, so the line takes the copying path within a
  // single Add because it is longer than kLineLimit.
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

// No byte means nothing is pending, so Finish emits no line.
TEST(LineSplitterTest, NothingAtAllIsNoLine) { EXPECT_TRUE(Split("", 10).empty()); }

}  // namespace
}  // namespace servicelog
