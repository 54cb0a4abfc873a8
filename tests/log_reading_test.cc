// The tests' reading of a log against what the simulator received: only an
// attempt the log names as unanswered may be missing.
#include "tests/log_reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Dereferences each parse without a check, so every text given must be a whole JSON line.
std::vector<servicelog::JsonObject> Lines(const std::vector<std::string>& texts) {
  std::vector<servicelog::JsonObject> lines;
  for (const std::string& t : texts) lines.push_back(*servicelog::ParseJsonLine(t));
  return lines;
}

// CR answered at its second attempt, the first unanswered; then RD 2 at once.
const std::vector<std::string> kLog{
    R"({"t":0.1,"event":"start","detail":""})",
    R"({"t":0.2,"request":"CR","reply":"CC","attempts":2,"ms":120})",
    R"({"t":0.2,"event":"fault","detail":"no answer","request":"CR","attempt":1})",
    R"({"t":0.3,"request":"RD 2","reply":"1","attempts":1,"ms":10})",
    R"({"t":0.4,"request":"WR DM6 20","reply":"OK","attempts":2,"ms":130})",
    R"({"t":0.4,"event":"fault","detail":"garbled reply","request":"WR DM6 20","attempt":1})",
};

// received is what the simulator got, and agree is whether FramesDisagree should return "".
struct FramesCase {
  const char* name;
  std::vector<std::string> received;
  bool agree;
};

// gtest prints a parameter through this overload, so a failure names the case rather than its
// bytes.
void PrintTo(const FramesCase& c, std::ostream* out) { *out << c.name; }

class Frames : public testing::TestWithParam<FramesCase> {};

TEST_P(Frames, AgreeOnlyWhereAnUnansweredAttemptIsMissing) {
  EXPECT_EQ(e2e::FramesDisagree(Lines(kLog), GetParam().received).empty(), GetParam().agree);
}

// From kLog, the log sent CR, CR, RD 2 and WR DM6 20 twice, with only the first CR marked
// unanswered. The garbled WR attempt is not "no answer", so dropping it disagrees, as do an extra
// frame, a swapped order and nothing received.
INSTANTIATE_TEST_SUITE_P(
    Received, Frames,
    testing::Values(FramesCase{"Every", {"CR", "CR", "RD 2", "WR DM6 20", "WR DM6 20"}, true},
                    FramesCase{"TheUnansweredOneMissing", {"CR", "RD 2", "WR DM6 20", "WR DM6 20"}, true},
                    FramesCase{"AnAnsweredOneMissing", {"CR", "CR", "WR DM6 20", "WR DM6 20"}, false},
                    FramesCase{"AGarbledAttemptMissing", {"CR", "CR", "RD 2", "WR DM6 20"}, false},
                    FramesCase{"OneMore", {"CR", "CR", "CR", "RD 2", "WR DM6 20", "WR DM6 20"}, false},
                    FramesCase{"InAnotherOrder", {"CR", "CR", "WR DM6 20", "RD 2", "WR DM6 20"}, false},
                    FramesCase{"None", {}, false}),
    [](const testing::TestParamInfo<FramesCase>& c) { return std::string(c.param.name); });

}  // namespace
