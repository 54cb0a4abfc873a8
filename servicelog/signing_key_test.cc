// The signing key: its files in the forms OpenSSL writes, signatures that
// verify across the two cryptographic libraries, the key made on first use
// and refused, never replaced, when its file is not what it claims.
#include "servicelog/signing_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "servicelog/chain.h"
#include "servicelog/key_format.h"
#include "servicelog/service_log_test_support.h"

namespace servicelog {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A key made by `openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256`,
// its public key by `openssl pkey -pubout`, and the fingerprint by
// `openssl pkey -pubout -outform DER | sha256sum`.
constexpr const char* kOpensslPrivate =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgQV00eXPN3oFKCGY+\n"
    "rNh6HpUh7kHFBRZB/RxNpN2+pPShRANCAARskc/Kh4P01lsvUUcFS6p0jEiYS9EN\n"
    "+Gvn/FfF7sJlSiTy4okijCu9TO9JCNgndUyRNyajnTyUpsapnDYXmGtI\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kOpensslPublic =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbJHPyoeD9NZbL1FHBUuqdIxImEvR\n"
    "Dfhr5/xXxe7CZUok8uKJIowrvUzvSQjYJ3VMkTcmo508lKbGqZw2F5hrSA==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* kOpensslFingerprint = "b28cf92dbbd1f03efafa6b13775ee6e9be671816209e65b4e7d278bc94434f48";
// Signatures (r and s) of SHA-256("carousel-service known answer") with that
// key: one made by libcrypto (`openssl dgst -sha256 -sign`), one by CNG
// (BCryptSignHash under wine).
constexpr const char* kKnownMessage = "carousel-service known answer";
constexpr const char* kLibcryptoSignature =
    "620d25a5b58a0d2b07b306f75a5cf7549dced11a5ec06affbac43547ff6ac023"
    "c83973d920001e370a45bb704bb36ee91d9dfb89b57f44340b3c22fabfbe4605";
constexpr const char* kCngSignature =
    "3228b111e78df2559cc91789eea0668bf2e11ad43d0f5c3067d4129ba0097d80"
    "b18da96ea4bebdbb2a0e908f1908088db811717aff6369b99353025802051e73";

ecdsa::Signature SignatureOfHex(const char* hex) {
  const std::string bytes = *BytesOfHex(hex);
  ecdsa::Signature signature{};
  std::copy(bytes.begin(), bytes.end(), signature.begin());
  return signature;
}

TEST(KeyFormat, ReadsTheKeysOpensslWritesAndWritesTheSameBytes) {
  std::string why;
  const std::optional<ecdsa::KeyPair> key = PrivateKeyOfPem(kOpensslPrivate, why);
  ASSERT_TRUE(key) << why;
  const std::optional<ecdsa::Point> point = PublicKeyOfPem(kOpensslPublic, why);
  ASSERT_TRUE(point) << why;
  EXPECT_EQ(key->point, *point);
  EXPECT_EQ(PrivateKeyPem(*key), kOpensslPrivate);
  EXPECT_EQ(PublicKeyPem(*point), kOpensslPublic);
  EXPECT_EQ(Fingerprint(*point), kOpensslFingerprint);
  // As --public-key prints it, with CR LF from a copy through Windows: the same key.
  std::string printed = PublicKeyText(*point, "tech@lab");
  for (std::size_t at = 0; (at = printed.find('\n', at)) != std::string::npos; at += 2) printed.insert(at, "\r");
  EXPECT_EQ(PublicKeyOfPem(printed, why), point) << why;
}

TEST(KeyFormat, SignaturesOfBothLibrariesVerifyOnEither) {
  std::string why;
  const ecdsa::Point point = *PublicKeyOfPem(kOpensslPublic, why);
  const Sha256::Digest digest = Sha256::Of(kKnownMessage);
  EXPECT_TRUE(ecdsa::Verify(point, digest, SignatureOfHex(kLibcryptoSignature)));
  EXPECT_TRUE(ecdsa::Verify(point, digest, SignatureOfHex(kCngSignature)));
  EXPECT_FALSE(ecdsa::Verify(point, Sha256::Of("carousel-service known answer."), SignatureOfHex(kCngSignature)));
  // This platform's own signature, of the same key, verifies too.
  const std::optional<ecdsa::Signature> own = ecdsa::Sign(*PrivateKeyOfPem(kOpensslPrivate, why), digest);
  ASSERT_TRUE(own);
  EXPECT_TRUE(ecdsa::Verify(point, digest, *own));
}

TEST(KeyFormat, ASealSignatureHoldsOnlyForItsHashAndItsKey) {
  const std::optional<ecdsa::KeyPair> key = ecdsa::Generate(), other = ecdsa::Generate();
  ASSERT_TRUE(key && other);
  const std::string hash = HexOf(Sha256::Of("the end line"));
  const std::string signature = SignSeal(*key, hash);
  ASSERT_EQ(signature.size(), 128u);
  EXPECT_TRUE(SealSignatureHolds(key->point, hash, signature));
  EXPECT_FALSE(SealSignatureHolds(other->point, hash, signature));
  EXPECT_FALSE(SealSignatureHolds(key->point, HexOf(Sha256::Of("another end line")), signature));
  std::string flipped = signature;
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  EXPECT_FALSE(SealSignatureHolds(key->point, hash, flipped));
  EXPECT_FALSE(SealSignatureHolds(key->point, hash, signature.substr(2)));
  EXPECT_FALSE(SealSignatureHolds(key->point, hash, "not hex"));
}

struct RefusedPem {
  const char* name;
  std::string text;
  const char* why;
};

class KeyFormatRefuses : public ::testing::TestWithParam<RefusedPem> {};

TEST_P(KeyFormatRefuses, AnythingButAP256PublicKeyInItsForm) {
  std::string why;
  EXPECT_FALSE(PublicKeyOfPem(GetParam().text, why));
  EXPECT_THAT(why, HasSubstr(GetParam().why));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFormatRefuses,
    ::testing::Values(
        RefusedPem{"Empty", "", "no PEM block"},
        RefusedPem{"PrivateKey", kOpensslPrivate, "it is a private key: give the public key"},
        RefusedPem{"Certificate", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", "holds a CERTIFICATE"},
        RefusedPem{"NoEnd", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE\n", "has no end line"},
        RefusedPem{"NotBase64", "-----BEGIN PUBLIC KEY-----\nMFkw*wYH\n-----END PUBLIC KEY-----\n", "not base64"},
        // An RSA key (2048 bits, cut short) and a P-384 key: other algorithms.
        RefusedPem{"Rsa", "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA\n-----END PUBLIC KEY-----\n",
                   "no P-256 public key"},
        RefusedPem{"P384",
                   "-----BEGIN PUBLIC KEY-----\nMHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE\n-----END PUBLIC KEY-----\n",
                   "no P-256 public key"},
        RefusedPem{"TooLong", std::string(20000, 'A'), "longer than a key"}),
    [](const ::testing::TestParamInfo<RefusedPem>& c) { return std::string(c.param.name); });

TEST(KeyFormat, Base64RoundTripsAndRefusesWhatIsNot) {
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("\0\xff\x80 bar", 7)}) {
    EXPECT_EQ(BytesOfBase64(Base64Of(bytes)), bytes);
  }
  EXPECT_EQ(Base64Of("foob"), "Zm9vYg==");
  for (const char* text : {"Zm9", "Zm=v", "Z===", "Zm9v\n", "Zg==Zg=="}) EXPECT_FALSE(BytesOfBase64(text)) << text;
}

class InstallationKey : public testing::ServiceLogTest {
 protected:
  Environment Env() const {
    return [this](const char* name) -> const char* {
      const auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    };
  }
  std::string KeyPath() const { return JoinPath(config_, std::string(kSigningKeyName)); }

  // The user's configuration folder, on either system.
  std::map<std::string, std::string, std::less<>> env_ = {{"XDG_CONFIG_HOME", JoinPath(folder_, "config")},
                                                          {"APPDATA", JoinPath(folder_, "config")}};
  std::string config_ = PlatformConfigFolder(Env());
};

TEST_F(InstallationKey, IsMadeOnFirstUseAndTheSameEverAfter) {
  const SigningKey absent = LoadSigningKey(Env(), false);
  EXPECT_FALSE(absent.key);
  EXPECT_THAT(absent.problem, HasSubstr("there is no signing key yet"));

  const SigningKey made = LoadSigningKey(Env(), true);
  ASSERT_TRUE(made.key) << made.problem;
  EXPECT_TRUE(made.made);
  EXPECT_EQ(made.path, KeyPath());
  EXPECT_EQ(made.fingerprint, Fingerprint(made.key->point));
  const SigningKey again = LoadSigningKey(Env(), true);
  ASSERT_TRUE(again.key) << again.problem;
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.fingerprint, made.fingerprint);
  // The file holds the key in the form OpenSSL writes, and nothing is left beside it.
  int error = 0;
  std::string why;
  EXPECT_TRUE(PrivateKeyOfPem(ReadWholeFile(KeyPath(), error), why)) << why;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(config_)), {}), 1);

  const VerifyingKey own = OwnVerifyingKey(Env());
  ASSERT_TRUE(own.point);
  EXPECT_EQ(own.fingerprint, made.fingerprint);
  EXPECT_FALSE(own.given);
}

TEST_F(InstallationKey, ProgramsStartingAtOnceEndWithOneKey) {
  std::vector<std::string> fingerprints(8);
  std::vector<std::thread> threads;
  for (std::string& fingerprint : fingerprints) {
    threads.emplace_back([this, &fingerprint] { fingerprint = LoadSigningKey(Env(), true).fingerprint; });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& fingerprint : fingerprints) EXPECT_EQ(fingerprint, fingerprints.front());
  EXPECT_EQ(fingerprints.front().size(), 64u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(config_)), {}), 1);
}

TEST_F(InstallationKey, AFileThatIsNoKeyIsRefusedAndLeftAsItIs) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"a public key", kOpensslPublic},
      {"a key whose halves do not belong together",
       // The scalar of one key with the public point of another.
       [] {
         std::string why;
         ecdsa::KeyPair key = *PrivateKeyOfPem(kOpensslPrivate, why);
         key.point = ecdsa::Generate()->point;
         return PrivateKeyPem(key);
       }()},
      {"a few words", "my notes\n"},
  };
  std::filesystem::create_directories(std::filesystem::u8path(config_));
  for (const auto& [name, text] : cases) {
    int fd = -1;
    std::filesystem::remove(std::filesystem::u8path(KeyPath()));
    ASSERT_EQ(CreatePrivateFile(KeyPath(), fd), 0);
    WriteWhole(fd, text);
    CloseFile(fd);
    const SigningKey key = LoadSigningKey(Env(), true);
    EXPECT_FALSE(key.key) << name;
    EXPECT_FALSE(key.made) << name;
    EXPECT_THAT(key.problem, StartsWith("the signing key " + KeyPath() + " is refused and left as it is: ")) << name;
    int error = 0;
    EXPECT_EQ(ReadWholeFile(KeyPath(), error), text) << name;
  }
}

TEST_F(InstallationKey, WithoutAConfigurationFolderThereIsNoKeyAndNoFile) {
  env_.clear();
  const SigningKey key = LoadSigningKey(Env(), true);
  EXPECT_FALSE(key.key);
  EXPECT_EQ(key.path, "");
  EXPECT_THAT(key.problem, HasSubstr("no folder for the signing key"));
}

TEST_F(InstallationKey, APublicKeyFileIsReadAsItWasPrinted) {
  const std::string file = JoinPath(folder_, "lab.pem");
  std::string why;
  const ecdsa::Point point = *PublicKeyOfPem(kOpensslPublic, why);
  std::ofstream(std::filesystem::u8path(file), std::ios::binary) << PublicKeyText(point, "tech@lab");
  const VerifyingKey given = GivenVerifyingKey(file);
  ASSERT_TRUE(given.point) << given.problem;
  EXPECT_TRUE(given.given);
  EXPECT_EQ(given.fingerprint, kOpensslFingerprint);

  // A point off the curve: the form is right, the key is none.
  std::string bad = PublicKeyPem(point);
  bad[bad.find("DQgAE") + 8] ^= 1;
  std::ofstream(std::filesystem::u8path(file), std::ios::binary | std::ios::trunc) << bad;
  EXPECT_FALSE(GivenVerifyingKey(file).point);
  EXPECT_THAT(GivenVerifyingKey(file).problem, HasSubstr("is refused"));
  EXPECT_THAT(GivenVerifyingKey(JoinPath(folder_, "none.pem")).problem,
              StartsWith("the public key " + JoinPath(folder_, "none.pem") + " is refused: "));
}

}  // namespace
}  // namespace servicelog
