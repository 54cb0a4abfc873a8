/*
 * Tests check_report's output byte for byte. Answered() builds a controller that answers with all
 * eight words, and Context() a matching machine-file mapping on COM2. Each test changes one part
 * of that result or context and compares the text and the JSON. The case table runs every verdict
 * through both formats and also checks that no raw Esc byte gets into either.
 */
#include "app/check_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "carousel_version.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using session::CheckResult;
using session::CheckedWord;
using serial::MappingSource;

/// A mapping as MapPort gives it.
serial::PortMapping Mapping(int number, std::string device, MappingSource source = MappingSource::Default,
                            std::string file = "", int line = 0) {
  // Fills only the fields the report reads, as MapPort would for a port. A non-default source
  // needs file and line for its Origin().
  serial::PortMapping mapping;
  mapping.number = number;
  mapping.device = std::move(device);
  mapping.source = source;
  mapping.file = std::move(file);
  mapping.line = line;
  return mapping;
}


// The fully successful check: port opened, "CC" came back, and every word has its value, including
// serial number 4711 in S-Nbr.
CheckResult Answered() {
  CheckResult result;
  result.port = 2;
  result.device = "/dev/ttyUSB0";
  result.opened = true;
  result.reply = "CC";
  result.linkUp = true;
  // Each word is {label, data word, value}. The value of S-Nbr (109) is what SerialNumber() gives
  // back, and the words' order is the printed order.
  result.words = {{"Levels", 25, 21},  {"CarPos", 29, 9},  {"S-Nbr", 109, 4711}, {"zOfs", 20, 300},
                  {"dzPlc", 21, 150},  {"zPth", 23, 420},  {"zXfer", 22, 2000},  {"dzXfer", 26, 120}};
  result.saidGoodbye = true;
  return result;
}

// The status comes from the result, so the context agrees with what the JSON's exitStatus shows.
CheckContext Context(const CheckResult& result) {
  CheckContext context;
  context.mapping = Mapping(2, "/dev/ttyUSB0", MappingSource::MachineFile,
                                        "/etc/carousel-service/ports", 3);
  context.status = result.Status();
  return context;
}

// One mapping from a file with its line number, and one default mapping, cover both branches of
// OriginOf.
TEST(CheckReport, TheHeadlineNamesThePortItsDeviceAndThatNothingMoves) {
  EXPECT_EQ(CheckHeadline(Mapping(2, "/dev/ttyUSB0", MappingSource::MachineFile,
                                              "/etc/carousel-service/ports", 3)),
            "Check of COM2 (/dev/ttyUSB0, /etc/carousel-service/ports line 3): reads only, moves nothing.\n");
  EXPECT_EQ(CheckHeadline(Mapping(1, "/dev/ttyS0")),
            "Check of COM1 (/dev/ttyS0, the default): reads only, moves nothing.\n");
}

// The whole text and the whole JSON are compared, which fixes the word padding, the key order and
// the document's first keys.
TEST(CheckReport, AnAnsweringControllerListsItsWordsAndSerialNumber) {
  const CheckResult result = Answered();
  EXPECT_EQ(CheckText(result, Context(result)),
            "Open Comport 0\nCommunication Request: \"CC\"\nLevels 21\nCarPos 9\nS-Nbr  4711\nzOfs   300\n"
            "dzPlc  150\nzPth   420\nzXfer  2000\ndzXfer 120\n"
            "COM2: the controller of carousel 4711 answers; every word was read.\n");
  // The keys of the report of a check's log, and the format named first.
  EXPECT_EQ(CheckJson(result, Context(result)),
            "{\"format\":\"carousel-service check\",\"formatVersion\":1,\"programVersion\":\"" +
                std::string(kCarouselVersion) +
                "\",\"port\":2,\"device\":\"/dev/ttyUSB0\",\"mapping\":\"/etc/carousel-service/ports line 3\","
                "\"moves\":\"nothing\",\"openStatus\":0,\"opened\":true,\"reply\":\"CC\",\"linkUp\":true,"
                "\"serialNumber\":4711,\"words\":[{\"word\":\"Levels\",\"name\":\"cassette levels\",\"dataWord\":25,"
                "\"value\":21,\"read\":true},{\"word\":\"CarPos\",\"name\":\"carousel positions\",\"dataWord\":29,"
                "\"value\":9,\"read\":true},{\"word\":\"S-Nbr\",\"name\":\"serial number\",\"dataWord\":109,"
                "\"value\":4711,\"read\":true},{\"word\":\"zOfs\",\"name\":\"lift z-offset\",\"dataWord\":20,"
                "\"value\":300,\"read\":true},{\"word\":\"dzPlc\",\"name\":\"lift cassette dz\",\"dataWord\":21,"
                "\"value\":150,\"read\":true},{\"word\":\"zPth\",\"name\":\"cassette pitch\",\"dataWord\":23,"
                "\"value\":420,\"read\":true},{\"word\":\"zXfer\",\"name\":\"transfer station z\",\"dataWord\":22,"
                "\"value\":2000,\"read\":true},{\"word\":\"dzXfer\",\"name\":\"transfer station dz\",\"dataWord\":26,"
                "\"value\":120,\"read\":true}],\"notRead\":[],\"stopped\":false,\"result\":\"answered\",\"exitStatus\":0}\n");
}

// Each case changes Answered() and its context into one outcome. It then checks the last text
// line, a fragment of the JSON, and the JSON's closing result and exitStatus.
TEST(CheckReport, EachOutcomeHasItsVerdictInTextAndJson) {
  const struct {
    const char* name;
    std::function<void(CheckResult&, CheckContext&)> arrange;
    const char* verdict;
    const char* json;
    const char* result;
  } cases[] = {
      {"no device",
       [](CheckResult& r, CheckContext& c) {
         // Starting from an empty result drops the reply and the words, so the JSON has
         // serialNumber null and an empty word list.
         r = CheckResult{};
         r.port = 2;
         r.openStatus = 2;
         c.openError = "No such file or directory";
       },
       "COM2: the line did not open (E2: No such file or directory); nothing was sent.\n",
       "\"openStatus\":2,\"opened\":false,\"openError\":\"No such file or directory\",\"serialNumber\":null,\"words\":[]",
       "line not opened"},
      {"held by another program",
       [](CheckResult& r, CheckContext& c) {
         r = CheckResult{};
         r.port = 2;
         r.openStatus = 16;
         // inUse is set while openError stays empty, so both the text and the JSON show the
         // holder's notice.
         c.inUse = "/dev/ttyUSB0 is in use by process 4242 (lock file /run/lock/LCK..ttyUSB0); it was left alone.";
         c.holder = 4242;
       },
       "COM2: the line did not open (E16): /dev/ttyUSB0 is in use by process 4242 (lock file "
       "/run/lock/LCK..ttyUSB0); it was left alone.\n",
       "\"openError\":\"/dev/ttyUSB0 is in use by process 4242 (lock file /run/lock/LCK..ttyUSB0); it was left "
       "alone.\",\"holderPid\":4242",
       "line not opened"},
      {"silent",
       [](CheckResult& r, CheckContext&) {
         // Opened but silent: the empty reply gives "no answer" and linkUp false gives the
         // no-communication verdict.
         r.reply.clear();
         r.linkUp = false;
         r.words.clear();
       },
       "COM2: no \"CC\" from the controller (no answer).\n", "\"reply\":\"\",\"linkUp\":false", "no communication"},
      {"an answer with control characters",
       [](CheckResult& r, CheckContext&) {
         r.reply = "C\x1b[2JC";
         r.linkUp = false;
         r.words.clear();
       },
       "COM2: no \"CC\" from the controller (\"C\\x1b[2JC\").\n", "\"reply\":\"C\\u001b[2JC\"", "no communication"},
      {"words not read",
       [](CheckResult& r, CheckContext&) {
         // Words 5 and 7 (zPth and dzXfer) lose their values while S-Nbr keeps its own, so the
         // verdict still names carousel 4711.
         r.words[5].value.reset();
         r.words[7].value.reset();
       },
       "COM2: the controller of carousel 4711 answers, but 2 of 8 words could not be read: zPth, dzXfer.\n",
       "{\"word\":\"zPth\",\"name\":\"cassette pitch\",\"dataWord\":23,\"value\":null,\"read\":false}",
       "words not read"},
      {"stopped by Esc", [](CheckResult& r, CheckContext&) { r.stopped = true; }, "COM2: stopped by Esc.\n",
       "\"stopped\":true", "stopped"},
      {"stopped by a signal",
       [](CheckResult& r, CheckContext& c) {
         // Both the Esc flag and a signal are set. The verdict line must name the signal, since
         // that check comes first.
         r.stopped = true;
         c.stoppedBy = "signal 15";
       },
       "COM2: stopped by signal 15.\n", "\"stopped\":true", "stopped"},
      {"stopped by the closing of the window",
       [](CheckResult&, CheckContext& c) { c.stoppedBy = "Ctrl+C, Ctrl+Break or the closing of the window"; },
       "COM2: stopped by Ctrl+C, Ctrl+Break or the closing of the window.\n", "\"stopped\":true", "stopped"},
  };
  for (const auto& c : cases) {
    CheckResult result = Answered();
    CheckContext context = Context(result);
    c.arrange(result, context);
    // As the POSIX platform gives it: 128 + the signal's number.
    context.status = context.stoppedBy == "signal 15" ? 128 + 15 : result.Status();
    const std::string text = CheckText(result, context);
    // rfind starts one byte before the final newline, so it finds the newline in front of the
    // verdict line. The substring is therefore that last line alone.
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), c.verdict) << c.name;
    const std::string json = CheckJson(result, context);
    EXPECT_THAT(json, HasSubstr(c.json)) << c.name;
    EXPECT_THAT(json, HasSubstr(std::string("\"result\":\"") + c.result + "\",\"exitStatus\":" +
                                std::to_string(context.status) + "}\n"))
        << c.name;
    // The control-character case is what could let a raw Esc through. Here every case must have
    // none in either form.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << c.name;
    EXPECT_EQ(json.find('\x1b'), std::string::npos) << c.name;
  }
}

// Only S-Nbr is unread, so the list prints "not read" in its place and the verdict can no longer
// name the carousel.
TEST(CheckReport, AWordNotReadIsSaidSoInTheList) {
  CheckResult result = Answered();
  result.words[2].value.reset();
  const std::string text = CheckText(result, Context(result));
  EXPECT_THAT(text, HasSubstr("CarPos 9\nS-Nbr  not read\nzOfs   300\n"));
  EXPECT_THAT(text, HasSubstr("COM2: the controller answers, but 1 of 8 words could not be read: S-Nbr.\n"));
  // The serial number comes from the S-Nbr word, so with that word unread the JSON's serialNumber
  // is null.
  EXPECT_THAT(CheckJson(result, Context(result)), HasSubstr("\"serialNumber\":null"));
}

}  // namespace
}  // namespace app
