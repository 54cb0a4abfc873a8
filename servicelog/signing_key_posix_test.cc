// The signing key's file on POSIX systems: the user's alone, or refused.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "servicelog/service_log_test_support.h"
#include "servicelog/signing_key.h"

namespace servicelog {
namespace {

using ::testing::HasSubstr;

class SigningKeyFile : public testing::ServiceLogTest {
 protected:
  Environment Env() const {
    return [this](const char* name) -> const char* {
      return std::string_view(name) == "HOME" ? home_.c_str() : nullptr;
    };
  }
  std::string KeyText() const {
    int error = 0;
    return ReadWholeFile(key_, error);
  }
  std::string home_ = folder_ + "/home";
  std::string key_ = home_ + "/.config/carousel-service/signing-key.pem";
};

TEST_F(SigningKeyFile, IsTheUsersAloneWhateverTheUmask) {
  const mode_t old = umask(0);
  const SigningKey key = LoadSigningKey(Env(), true);
  umask(old);
  ASSERT_TRUE(key.key) << key.problem;
  EXPECT_EQ(key.path, key_);
  struct stat info {};
  ASSERT_EQ(stat(key_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_ + "/.config/carousel-service").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SigningKeyFile, OneOthersMayReadOrALinkIsRefusedAndLeftAsItIs) {
  ASSERT_TRUE(LoadSigningKey(Env(), true).key);
  const std::string before = KeyText();
  ASSERT_EQ(chmod(key_.c_str(), 0644), 0);
  SigningKey key = LoadSigningKey(Env(), true);
  EXPECT_FALSE(key.key);
  EXPECT_THAT(key.problem, HasSubstr("is refused and left as it is: others may read it (mode 0644)"));
  EXPECT_EQ(KeyText(), before);

  ASSERT_EQ(chmod(key_.c_str(), 0600), 0);
  std::filesystem::rename(key_, folder_ + "/elsewhere.pem");
  std::filesystem::create_symlink(folder_ + "/elsewhere.pem", key_);
  key = LoadSigningKey(Env(), true);
  EXPECT_FALSE(key.key);
  EXPECT_THAT(key.problem, HasSubstr("it is a symbolic link"));
  EXPECT_TRUE(std::filesystem::is_symlink(key_));
}

TEST_F(SigningKeyFile, IsNotMadeWhereOthersMayChangeTheWayToIt) {
  std::filesystem::create_directories(home_ + "/.config");
  ASSERT_EQ(chmod((home_ + "/.config").c_str(), 0777), 0);
  const SigningKey key = LoadSigningKey(Env(), true);
  EXPECT_FALSE(key.key);
  EXPECT_THAT(key.problem, HasSubstr("will not make the signing key in " + home_ + "/.config/carousel-service: anyone may write to " +
                                     home_ + "/.config (mode 0777)"));
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.config/carousel-service"));
}

}  // namespace
}  // namespace servicelog
