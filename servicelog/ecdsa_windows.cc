// ECDSA P-256 through the system's CNG (BCrypt). Its key blobs hold the
// header, X, Y and (for the private key) the scalar; its signatures are r
// and s, the plain bytes this interface uses.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "servicelog/ecdsa.h"

namespace servicelog::ecdsa {

namespace {

// Bytes in one P-256 coordinate or scalar; a blob holds two or three of these after its header.
constexpr ULONG kCoordinate = 32;

BCRYPT_ALG_HANDLE Algorithm() {
  // Opened once, on first use, as a function-local static that C++ initialises once even across
  // threads, and never closed. A failure is kept as null, and every caller checks for it.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0) return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return algorithm;
}

// Owns one CNG key handle and destroys it at the end of its scope; copying is deleted so that a
// handle is never destroyed twice. Out gives the API the slot it writes a new handle into.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE* Out() { return &handle_; }
  BCRYPT_KEY_HANDLE Get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

/// The blob of a public key (`scalar` null) or of a key pair.
std::vector<UCHAR> BlobOf(const Point& point, const Scalar* scalar) {
  BCRYPT_ECCKEY_BLOB header{};
  // The magic tells CNG whether a scalar follows the two coordinates.
  header.dwMagic = scalar != nullptr ? BCRYPT_ECDSA_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = kCoordinate;
  std::vector<UCHAR> blob(sizeof header + 2 * kCoordinate + (scalar != nullptr ? kCoordinate : 0));
  std::memcpy(blob.data(), &header, sizeof header);
  // The point's first byte, the 0x04 tag, is skipped: the blob takes X and Y bare.
  std::memcpy(blob.data() + sizeof header, point.data() + 1, 2 * kCoordinate);
  if (scalar != nullptr) std::memcpy(blob.data() + sizeof header + 2 * kCoordinate, scalar->data(), kCoordinate);
  return blob;
}

bool Import(const Point& point, const Scalar* scalar, Key& key) {
  // Only the uncompressed form is accepted, since BlobOf drops the first byte without looking at
  // it.
  if (Algorithm() == nullptr || point[0] != 0x04) return false;
  std::vector<UCHAR> blob = BlobOf(point, scalar);
  const bool ok = BCryptImportKeyPair(Algorithm(), nullptr, scalar != nullptr ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
                                      key.Out(), blob.data(), static_cast<ULONG>(blob.size()), 0) == 0;
  // The blob may hold the scalar, so it is wiped whether or not the import worked.
  SecureZeroMemory(blob.data(), blob.size());
  return ok;
}

}  // namespace

std::optional<KeyPair> Generate() {
  Key key;
  // A key from BCryptGenerateKeyPair can be neither used nor exported until BCryptFinalizeKeyPair
  // has run on it.
  if (Algorithm() == nullptr || BCryptGenerateKeyPair(Algorithm(), key.Out(), 256, 0) != 0 ||
      BCryptFinalizeKeyPair(key.Get(), 0) != 0) {
    return std::nullopt;
  }
  // Sized for the header plus X, Y and the scalar; the export must fill exactly this much.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinate);
  ULONG size = 0;
  if (BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), static_cast<ULONG>(blob.size()), &size,
                      0) != 0 ||
      size != blob.size()) {
    return std::nullopt;
  }
  KeyPair pair;
  // The uncompressed tag is put back in front of X and Y, giving the same 65-byte form the
  // libcrypto side returns.
  pair.point[0] = 0x04;
  std::memcpy(pair.point.data() + 1, blob.data() + sizeof(BCRYPT_ECCKEY_BLOB), 2 * kCoordinate);
  std::memcpy(pair.scalar.data(), blob.data() + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinate, kCoordinate);
  SecureZeroMemory(blob.data(), blob.size());
  return pair;
}

std::optional<Signature> Sign(const KeyPair& pair, const Sha256::Digest& digest) {
  Key key;
  if (!Import(pair.point, &pair.scalar, key)) return std::nullopt;
  Signature signature{};
  ULONG size = 0;
  // With no padding information CNG writes the signature as r then s, 64 bytes. The const_cast
  // only meets the API's non-const parameters.
  if (BCryptSignHash(key.Get(), nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                     signature.data(), static_cast<ULONG>(signature.size()), &size, 0) != 0 ||
      size != signature.size()) {
    return std::nullopt;
  }
  return signature;
}

bool Verify(const Point& point, const Sha256::Digest& digest, const Signature& signature) {
  Key key;
  if (!Import(point, nullptr, key)) return false;
  // Status 0 means the signature matched; any other status, a mismatch included, gives false.
  return BCryptVerifySignature(key.Get(), nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                               const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace servicelog::ecdsa
