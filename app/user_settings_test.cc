#include "app/user_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

constexpr const char* kPath = "/home/tess/.config/carousel-service/settings";

TEST(UserSettings, EachSettingAnswersItsPromptAndTheRestStaysUnset) {
  const UserSettingsOutcome read = ParseUserSettings(kPath,
                                                     "\xEF\xBB\xBF# Tess's laptop\r\n"
                                                     "Operator = J\xC3\xBCrgen M\xC3\xBCller   # by the notice\r\n"
                                                     "\n"
                                                     "  site\t=  Lab 3, building 2\r\n"
                                                     "port=2\n");
  ASSERT_FALSE(read.fault) << read.fault->Message();
  EXPECT_EQ(read.settings.operatorName, "J\xC3\xBCrgen M\xC3\xBCller");
  EXPECT_EQ(read.settings.site, "Lab 3, building 2");
  EXPECT_EQ(read.settings.port, 2);

  const UserSettingsOutcome some = ParseUserSettings(kPath, "site = Lab 3\n");
  EXPECT_FALSE(some.fault);
  EXPECT_FALSE(some.settings.operatorName);
  EXPECT_FALSE(some.settings.port);
  EXPECT_FALSE(ParseUserSettings(kPath, "").settings.site);
}

struct RefusedCase {
  const char* text;
  const char* message;  // after the path
};

// A file that is not exactly right sets nothing: a guessed port would open
// another line than the one meant.
TEST(UserSettings, AFileThatIsNotExactlyRightIsRefusedAsAWholeNamingItsLine) {
  const std::string longName(256, 'a');
  const std::string longSite(201, 's');
  const std::string cases[][2] = {
      {"operator = Ann\nport = 12\n", ", line 2: port takes a port number from 1 to 9, not \"12\""},
      {"port = COM1\n", ", line 1: port takes a port number from 1 to 9, not \"COM1\""},
      {"port = 0\n", ", line 1: port takes a port number from 1 to 9, not \"0\""},
      {"port = 1\nport = 2\n", ", line 2: port is set already on line 1"},
      {"operator Ann\n", ", line 1: no \"=\" between a setting and its value (write \"operator = Ann Smith\")"},
      {"name = Ann\n", ", line 1: \"name\" is no setting: the settings file holds operator, site and port"},
      {"operator =\n", ", line 1: operator has no value after \"=\""},
      {"site = # none\n", ", line 1: site has no value after \"=\""},
      {"operator = Ann\x1b[2J\n", ", line 1: the line holds a control character"},
      {"operator = Ann\xC2\x9B" "2J\n", ", line 1: the line holds a control character"},   // C1 CSI
      {"operator = Ann\xE2\x80\xAE" "xet\n", ", line 1: the line holds a control character"},  // right-to-left override
      {"operator = J\xFCrgen\n", ", line 1: the line is not UTF-8 (save the file as UTF-8)"},
      {"operator = " + longName + "\n", ", line 1: the operator's name is longer than the 255 characters the prompt keeps"},
      {"site = " + longSite + "\n", ", line 1: the site takes at most 200 bytes"},
  };
  for (const auto& [text, message] : cases) {
    const UserSettingsOutcome read = ParseUserSettings(kPath, text);
    ASSERT_TRUE(read.fault) << text;
    EXPECT_EQ(read.fault->Message(), kPath + message) << text;
    EXPECT_FALSE(read.settings.operatorName || read.settings.site || read.settings.port) << text;
  }
  // A long name of characters of two bytes each is still within the prompt's length.
  std::string umlauts;
  for (int i = 0; i < 255; ++i) umlauts += "\xC3\xBC";
  EXPECT_FALSE(ParseUserSettings(kPath, "operator = " + umlauts + "\n").fault);
}

TEST(UserSettings, PortAnswersAreReadAsThePromptReadsThem) {
  const struct {
    const char* text;
    std::optional<int> port;
  } cases[] = {{"1", 1}, {"9", 9}, {" 3 ", 3}, {"+2", 2}, {"02", 2}, {"0", std::nullopt}, {"10", std::nullopt},
               {"-1", std::nullopt}, {"", std::nullopt}, {"1a", std::nullopt}, {"COM1", std::nullopt},
               {"99999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(PortAnswer(c.text), c.port) << '"' << c.text << '"';
}

TEST(UserSettings, AnOperatorsNameIsRefusedOnlyForControlCharactersOrLength) {
  EXPECT_EQ(OperatorNameFault(""), "");
  EXPECT_EQ(OperatorNameFault("J\xC3\xBCrgen M\xC3\xBCller"), "");
  EXPECT_EQ(OperatorNameFault("J\xFCrgen"), "") << "a terminal without UTF-8 sends Latin-1 as it is";
  EXPECT_EQ(OperatorNameFault(std::string(255, 'a')), "");
  EXPECT_NE(OperatorNameFault(std::string(256, 'a')), "");
  for (const char* name : {"Ann\tSmith", "Ann\x1b]2;owned\x07", "Ann\x7f", "Ann\xC2\x85", "\xE2\x80\xAE" "nnA"}) {
    EXPECT_EQ(OperatorNameFault(name), "holds a control character") << name;
  }
}

TEST(UserSettings, TheFileStandsBesideTheUsersPortsFile) {
  EXPECT_EQ(SettingsFileBeside("/home/tess/.config/carousel-service/ports"),
            "/home/tess/.config/carousel-service/settings");
  EXPECT_EQ(SettingsFileBeside("C:\\Users\\tess\\AppData\\Roaming\\carousel-service\\ports"),
            "C:\\Users\\tess\\AppData\\Roaming\\carousel-service\\settings");
  EXPECT_EQ(SettingsFileBeside(""), "");
  // No user's ports file (no HOME): no settings file either, and nothing is read.
  EXPECT_FALSE(ReadUserSettings("").fault);
}

}  // namespace
}  // namespace app
