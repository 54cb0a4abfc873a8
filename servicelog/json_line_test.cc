#include "servicelog/json_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace servicelog {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  std::string json;
  std::string readBack;  // code-page-437 bytes come back as their characters in UTF-8
};

TEST(JsonSystemText, PassesUtf8AndEscapesOtherBytes) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"/dev/ttyS0", "\"/dev/ttyS0\""},
      {"j\xc3\xb6rg \xe2\x96\xb2", "\"j\xc3\xb6rg \xe2\x96\xb2\""},
      {"a\xff\x81z", "\"a\\u00ff\\u0081z\""},
      {"\xc3", "\"\\u00c3\""},             // cut short
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},  // overlong
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
      {"tab\t", "\"tab\\t\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.text, Encoding::Utf8);
    EXPECT_EQ(out, c.json) << c.text;
    EXPECT_TRUE(ParseJsonLine("{\"s\":" + out + "}").has_value()) << out;
  }
}

class JsonEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscape, WritesValidJsonThatReadsBack) {
  std::string out;
  AppendJsonString(out, GetParam().text);
  EXPECT_EQ(out, GetParam().json);
  const std::optional<JsonObject> parsed = ParseJsonLine("{\"s\":" + out + "}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->at("s").text, GetParam().readBack.empty() ? GetParam().text : GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonEscape,
    testing::Values(EscapeCase{"Plain", "RD DM22", "\"RD DM22\"", ""},
                    EscapeCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\"", ""},
                    EscapeCase{"LineBytes", "CC\r\n\t", "\"CC\\r\\n\\t\"", ""},
                    EscapeCase{"ControlBytes", std::string("\x00\x01\x1b\x7f", 4), "\"\\u0000\\u0001\\u001b\\u007f\"", ""},
                    EscapeCase{"CodePage437AsUtf8", "M\x81ller \xc4\x1e", "\"M\xc3\xbcller \xe2\x94\x80\\u001e\"",
                               "M\xc3\xbcller \xe2\x94\x80\x1e"},
                    EscapeCase{"HighBytes", "\xff\x80", "\"\xc2\xa0\xc3\x87\"", "\xc2\xa0\xc3\x87"}),
    [](const testing::TestParamInfo<EscapeCase>& c) { return std::string(c.param.name); });

TEST(JsonLineTest, BuildsOneObjectPerLineInOrder) {
  JsonLine line;
  line.Seconds("t", 1.0274).Text("request", "RD 2").Number("ms", 12).Flag("read", false);
  EXPECT_EQ(line.Done(), "{\"t\":1.027,\"request\":\"RD 2\",\"ms\":12,\"read\":false}\n");
}

TEST(JsonLineTest, ParsesWhatItWritesAndRefusesCutLines) {
  JsonLine line;
  line.Seconds("t", 2.5).Text("event", "key").Number("status", -3).Flag("up", true);
  std::string text = line.Done();
  const std::optional<JsonObject> parsed = ParseJsonLine(text);
  ASSERT_TRUE(parsed);
  EXPECT_DOUBLE_EQ(parsed->at("t").number, 2.5);
  EXPECT_EQ(parsed->at("event").text, "key");
  EXPECT_DOUBLE_EQ(parsed->at("status").number, -3);
  EXPECT_TRUE(parsed->at("up").flag);
  for (std::size_t cut = 0; cut + 1 < text.size(); ++cut) {
    EXPECT_FALSE(ParseJsonLine(text.substr(0, cut))) << cut;
  }
}

TEST(JsonLineTest, ReadsEscapedSurrogatePairs) {
  const std::optional<JsonObject> parsed = ParseJsonLine(R"({"s":"\ud83d\ude00 \u00e9"})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->at("s").text, "\xf0\x9f\x98\x80 \xc3\xa9");
}

}  // namespace
}  // namespace servicelog
