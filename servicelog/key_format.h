// The signing key's files, as both systems write and read them: PEM, the
// form OpenSSL and most tools know.
//
// - The public key is a SubjectPublicKeyInfo ("-----BEGIN PUBLIC KEY-----"),
//   as `openssl pkey -pubout` writes it; text before and after the PEM block
//   (a header saying whose key it is) is allowed, as OpenSSL allows it.
// - The private key is a PKCS #8 PrivateKeyInfo ("-----BEGIN PRIVATE KEY-----")
//   holding the scalar and the public point, as `openssl genpkey` writes it.
// - Only P-256 keys in exactly these forms are read, their point on the
//   curve: anything else is no key of ours. CR LF line endings (a file
//   copied through Windows) are fine.
// - A key's fingerprint is the SHA-256 (hex) of its public key in DER, the
//   same as `openssl pkey -pubin -outform DER | sha256sum` prints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servicelog/ecdsa.h"

namespace servicelog {

/// The algorithm, as the log and the reports name it.
inline constexpr std::string_view kSignatureAlgorithm = "ECDSA P-256 with SHA-256";

/// The public key in PEM (SubjectPublicKeyInfo), with its newline.
std::string PublicKeyPem(const ecdsa::Point& point);
/// The public key of a PEM text; none (and `why`) when it holds no P-256
/// public key in that form.
std::optional<ecdsa::Point> PublicKeyOfPem(std::string_view text, std::string& why);

/// The key pair in PEM (PKCS #8).
std::string PrivateKeyPem(const ecdsa::KeyPair& key);
/// The key pair of a PEM text; none (and `why`) when it holds no P-256
/// private key in that form.
std::optional<ecdsa::KeyPair> PrivateKeyOfPem(std::string_view text, std::string& why);

/// The key's fingerprint: the SHA-256 of its DER public key, lower-case hex.
std::string Fingerprint(const ecdsa::Point& point);

/// Base64 (RFC 4648, with padding), and back; none for a text that is not base64.
std::string Base64Of(std::string_view bytes);
std::optional<std::string> BytesOfBase64(std::string_view text);

}  // namespace servicelog
