// ECDSA P-256 through OpenSSL's libcrypto (its EVP interface and the
// provider's key parameters). libcrypto writes a signature in DER; it is
// turned into r and s here, the form CNG uses.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "servicelog/ecdsa.h"

namespace servicelog::ecdsa {

namespace {

// One deleter for each libcrypto type, so Owned<T> frees any of them the right way; the BIGNUM
// overload clears the memory before freeing it, since it can hold the private scalar.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// The curve's name as the key parameters take it; Generate asks for the same curve under the name
// P-256.
constexpr char kCurve[] = "prime256v1";

/// A key of the library's from its bytes: the public point alone, or the
/// pair. The point is checked to lie on the curve.
Owned<EVP_PKEY> KeyOf(const Point& point, const Scalar* scalar) {
  // Parameters are collected in a builder and turned into an OSSL_PARAM list; every failure
  // returns null, and the Owned locals free whatever was made.
  Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
  if (!build) return nullptr;
  Owned<BIGNUM> secret;
  if (scalar != nullptr) {
    secret.reset(BN_bin2bn(scalar->data(), static_cast<int>(scalar->size()), nullptr));
    // The scalar is pushed as a number; secret lives to the end of the function, past the
    // OSSL_PARAM_BLD_to_param call that reads it.
    if (!secret || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) != 1) return nullptr;
  }
  // A size of 0 lets the builder take the curve name's length from its terminating null; the point
  // goes in as its 65 raw bytes.
  if (OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
    return nullptr;
  }
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  // The selection asks for a key pair when a scalar was given and for a public key alone
  // otherwise.
  if (EVP_PKEY_fromdata(context.get(), &key, scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return nullptr;
  }
  // fromdata hands over a new key, which the returned Owned now frees.
  return Owned<EVP_PKEY>(key);
}

}  // namespace

std::optional<KeyPair> Generate() {
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return std::nullopt;
  KeyPair pair;
  BIGNUM* secret = nullptr;
  // The parameter call allocates a new BIGNUM, which is owned and cleared below.
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret) != 1) return std::nullopt;
  const Owned<BIGNUM> owned(secret);
  std::size_t length = 0;
  // BN_bn2binpad pads on the left with zeros, so a scalar with leading zero bytes still fills all
  // 32. The point must come back as exactly 65 bytes starting with 0x04, the uncompressed form.
  if (BN_bn2binpad(secret, pair.scalar.data(), static_cast<int>(pair.scalar.size())) != 32 ||
      EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pair.point.data(), pair.point.size(),
                                      &length) != 1 ||
      length != pair.point.size() || pair.point[0] != 0x04) {
    return std::nullopt;
  }
  return pair;
}

std::optional<Signature> Sign(const KeyPair& pair, const Sha256::Digest& digest) {
  const Owned<EVP_PKEY> key = KeyOf(pair.point, &pair.scalar);
  if (!key) return std::nullopt;
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // A DER signature of two 32-byte integers takes at most 72 bytes (2 for the sequence, then 2
  // plus up to 33 for each integer), so 80 suffices. length goes in as the buffer's size and comes
  // out as the size written.
  unsigned char der[80];
  std::size_t length = sizeof der;
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_sign(context.get(), der, &length, digest.data(), digest.size()) != 1) {
    return std::nullopt;
  }
  const unsigned char* at = der;
  // d2i_ECDSA_SIG parses the DER back into r and s and moves at past what it read.
  const Owned<ECDSA_SIG> parsed(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)));
  if (!parsed) return std::nullopt;
  Signature signature{};
  // Each half is padded on the left to 32 bytes, giving the fixed r-then-s layout.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), signature.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), signature.data() + 32, 32) != 32) {
    return std::nullopt;
  }
  return signature;
}

bool Verify(const Point& point, const Sha256::Digest& digest, const Signature& signature) {
  const Owned<EVP_PKEY> key = KeyOf(point, nullptr);
  if (!key) return false;
  Owned<ECDSA_SIG> parsed(ECDSA_SIG_new());
  // r and s are read as unsigned big-endian numbers.
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so on this path they are
  // freed by hand; BN_free does nothing on null.
  if (!parsed || r == nullptr || s == nullptr || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // With der null, i2d_ECDSA_SIG allocates the output itself; ownedDer releases it with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(parsed.get(), &der);
  if (length <= 0) return false;
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> ownedDer(der, [](unsigned char* p) { OPENSSL_free(p); });
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // libcrypto's verify takes a DER signature, hence the rebuild. Only a return of 1 counts, so
  // both errors and non-matching signatures give false.
  return context && EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_verify(context.get(), der, static_cast<std::size_t>(length), digest.data(), digest.size()) == 1;
}

}  // namespace servicelog::ecdsa
