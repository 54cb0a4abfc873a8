#include "servicelog/signing_key.h"

#include <filesystem>
#include <system_error>

#include "servicelog/chain.h"
#include "servicelog/key_format.h"
#include "servicelog/safe_text.h"

namespace servicelog {

namespace {

/// The most bytes read of a key file: a key is a few hundred.
constexpr std::size_t kMostKeyBytes = 16 * 1024;

constexpr std::string_view kSealTag = "carousel-service seal\n";

bool Missing(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  return status.type() == std::filesystem::file_type::not_found;
}

/// The whole of a small file through LogInput; empty and `problem` when it
/// cannot be read or is longer than a key.
std::string ReadSmallFile(LogInput& input, const std::string& path, bool ownedOnly, std::string& problem) {
  problem = input.Open(path, ownedOnly);
  if (!problem.empty()) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    int error = 0;
    const std::size_t got = input.Read(buffer, sizeof buffer, error);
    if (error != 0) {
      problem = ErrorText(error);
      return {};
    }
    if (got == 0) break;
    text.append(buffer, got);
    if (text.size() > kMostKeyBytes) {
      problem = "it is longer than a key";
      return {};
    }
  }
  return text;
}

/// The key in the file at `path`; `problem` says why not. `missing` when
/// there is no file at all.
std::optional<ecdsa::KeyPair> ReadKeyFile(const std::string& path, bool& missing, std::string& problem) {
  missing = Missing(path);
  if (missing) return std::nullopt;
  LogInput input;
  std::string why;
  std::string text = ReadSmallFile(input, path, true, why);
  if (why.empty()) {
    why = input.OthersMayRead();
    if (!why.empty()) why += ": anyone who reads it can sign in the user's name";
  }
  std::optional<ecdsa::KeyPair> key;
  if (why.empty()) key = PrivateKeyOfPem(text, why);
  std::fill(text.begin(), text.end(), '\0');
  if (key) {
    // A file whose halves do not belong together would sign what no one can check.
    const Sha256::Digest probe = Sha256::Of("carousel-service key check");
    const std::optional<ecdsa::Signature> signature = ecdsa::Sign(*key, probe);
    if (!signature || !ecdsa::Verify(key->point, probe, *signature)) {
      key.reset();
      why = "its private key does not belong to its public key";
    }
  }
  if (!key) problem = "the signing key " + path + " is refused and left as it is: " + why;
  return key;
}

/// Makes a new key at `path` in `folder`; empty on success, else why not.
/// EEXIST in `error` when another program made one first.
std::string MakeKeyFile(const std::string& folder, const std::string& path, int& error) {
  error = 0;
  // The key's way is judged as the log folder's is: no one else may change it.
  const auto unsafe = [&folder] {
    const std::string why = WhyNotWriteLogsIn(folder);
    return why.empty() ? std::string() : "will not make the signing key in " + folder + ": " + why;
  };
  if (std::string why = unsafe(); !why.empty()) return why;
  if ((error = MakeFolders(folder)) != 0) return "cannot make the folder " + folder + ": " + ErrorText(error);
  if (std::string why = unsafe(); !why.empty()) return why;
  const std::optional<ecdsa::KeyPair> key = ecdsa::Generate();
  if (!key) return "the cryptographic library could not make a key";
  std::array<uint8_t, 8> random{};
  if (!RandomBytes(random.data(), random.size())) return "no random bytes for the key's file name";
  const std::string temporary = path + ".new-" + HexOf(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  int fd = -1;
  if ((error = CreatePrivateFile(temporary, fd)) != 0) return "cannot make the signing key " + path + ": " + ErrorText(error);
  std::string pem = PrivateKeyPem(*key);
  error = WriteWhole(fd, pem);
  std::fill(pem.begin(), pem.end(), '\0');
  if (error == 0) error = SyncFile(fd);
  CloseFile(fd);
  // Linked to its name only whole, and never over a key already there.
  if (error == 0) error = RenameNoReplace(temporary, path);
  if (error != 0) {
    RemoveFile(temporary);
    return error == EEXIST ? std::string() : "cannot make the signing key " + path + ": " + ErrorText(error);
  }
  return {};
}

}  // namespace

SigningKey LoadSigningKey(const Environment& environment, bool make) {
  SigningKey result;
  const std::string folder = PlatformConfigFolder(environment);
  if (folder.empty()) {
    result.problem = "no folder for the signing key: the environment names no configuration folder";
    return result;
  }
  result.path = JoinPath(folder, kSigningKeyName);
  bool missing = false;
  result.key = ReadKeyFile(result.path, missing, result.problem);
  if (missing && !make) result.problem = "there is no signing key yet (" + result.path + ")";
  if (missing && make) {
    int error = 0;
    result.problem = MakeKeyFile(folder, result.path, error);
    if (result.problem.empty()) {
      result.made = error != EEXIST;
      // Read back as any other run reads it: the one key there is now.
      result.key = ReadKeyFile(result.path, missing, result.problem);
      if (missing) result.problem = "the signing key " + result.path + " went away as it was made";
    }
  }
  if (result.key) result.fingerprint = Fingerprint(result.key->point);
  else result.made = false;
  return result;
}

std::optional<ecdsa::Point> ReadPublicKeyFile(const std::string& path, std::string& problem) {
  LogInput input;
  std::string why;
  const std::string text = ReadSmallFile(input, path, false, why);
  std::optional<ecdsa::Point> point;
  if (why.empty()) point = PublicKeyOfPem(text, why);
  if (!point) problem = "the public key " + path + " is refused: " + why;
  return point;
}

VerifyingKey OwnVerifyingKey(const Environment& environment) {
  VerifyingKey verifying;
  const SigningKey own = LoadSigningKey(environment, false);
  if (own.key) {
    verifying.point = own.key->point;
    verifying.fingerprint = own.fingerprint;
  }
  verifying.problem = own.problem;
  return verifying;
}

VerifyingKey GivenVerifyingKey(const std::string& path) {
  VerifyingKey verifying;
  verifying.given = true;
  verifying.point = ReadPublicKeyFile(path, verifying.problem);
  if (verifying.point) verifying.fingerprint = Fingerprint(*verifying.point);
  return verifying;
}

std::string_view KeySource(bool given) { return given ? "the key given" : "this installation's key"; }

std::string PublicKeyText(const ecdsa::Point& point, std::string_view owner) {
  return "carousel-service signing key of " + TerminalSafe(owner) + " (" + std::string(kSignatureAlgorithm) +
         ")\nFingerprint " + Fingerprint(point) + "\n" + PublicKeyPem(point);
}

Sha256::Digest SealDigest(std::string_view endHash) {
  return Sha256::Of(std::string(kSealTag) + std::string(endHash) + "\n");
}

std::string SignSeal(const ecdsa::KeyPair& key, std::string_view endHash) {
  const std::optional<ecdsa::Signature> signature = ecdsa::Sign(key, SealDigest(endHash));
  if (!signature) return {};
  return HexOf(std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()));
}

bool SealSignatureHolds(const ecdsa::Point& key, std::string_view endHash, std::string_view signatureHex) {
  const std::optional<std::string> bytes = BytesOfHex(signatureHex);
  ecdsa::Signature signature{};
  if (!bytes || bytes->size() != signature.size()) return false;
  std::copy(bytes->begin(), bytes->end(), signature.begin());
  return ecdsa::Verify(key, SealDigest(endHash), signature);
}

}  // namespace servicelog
