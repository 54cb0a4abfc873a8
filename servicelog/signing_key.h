// The installation's signing key, and the seal's signature made with it.
//
// Principles of operation:
// - A key belongs to the user who runs the program, as the logs do: it is
//   made on first use in the user's configuration folder
//   (PlatformConfigFolder), never in the log folder, readable by the user
//   alone (mode 0600; on Windows an access list for the user alone), on a
//   way no one else can change (WhyNotWriteLogsIn). Logs in a folder the
//   user can write to are signed by the user's key; a key readable by every
//   user of a machine would prove nothing about who wrote a log.
// - It is written to a new file beside its place and linked to its name
//   without replacing anything, so two programs starting at once end with
//   one key, and a reader never sees half a key.
// - A key file that is not what it claims, or that others may read, is
//   refused and left as it is, never overwritten. A key that cannot be made
//   or read never stops a run: the log says it is unsigned, and why.
// - The seal signs the hash of the end line (its "prev"), which through the
//   chain covers every line from the start line on. The signed message is
//   "carousel-service seal\n" and that hash in hex, with a newline; the
//   signature is r and s in hex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servicelog/ecdsa.h"
#include "servicelog/log_platform.h"

namespace servicelog {

/// The file name of the private key in the configuration folder.
inline constexpr std::string_view kSigningKeyName = "signing-key.pem";

/// The installation's key, or why there is none.
struct SigningKey {
  std::optional<ecdsa::KeyPair> key;
  std::string path;         // the key's file; empty when no folder is named
  std::string fingerprint;  // of the key, when there is one
  bool made = false;        // made just now
  std::string problem;      // why there is no key; empty when there is one
};

/// Reads the user's key; with `make`, makes it when there is none yet.
SigningKey LoadSigningKey(const Environment& environment, bool make);

/// The public key in the file at `path` (PEM, as --public-key prints it);
/// none, and `problem` says why, when it is no such file.
std::optional<ecdsa::Point> ReadPublicKeyFile(const std::string& path, std::string& problem);

/// What --public-key prints: a header naming the key, then its PEM.
std::string PublicKeyText(const ecdsa::Point& point, std::string_view owner);

/// The key a log's signature is checked with: the installation's own, or
/// one given (--key).
struct VerifyingKey {
  std::optional<ecdsa::Point> point;
  std::string fingerprint;
  bool given = false;
  std::string problem;  // why there is none
};
/// The installation's own key to check with; none (and why) when there is none.
VerifyingKey OwnVerifyingKey(const Environment& environment);
/// The key in the public key file `path`.
VerifyingKey GivenVerifyingKey(const std::string& path);

/// What the check of a log's signature found.
struct SignatureCheck {
  enum class State {
    NotChecked,   // no key was asked for, or the log has no seal to check
    Unsigned,     // the seal carries no signature (`why`)
    Holds,        // signed by the key checked with
    DoesNotHold,  // named the key checked with, but the signature fails
    OtherKey,     // signed by another key than the one checked with
    NoKey,        // signed, but there is no key to check with (`why`)
  };
  State state = State::NotChecked;
  std::string signedBy;     // the fingerprint the log names
  std::string checkedWith;  // the fingerprint of the key checked with; empty when none
  bool givenKey = false;    // the key checked with was given, not the installation's
  std::string why;
};
/// "the key given" or "this installation's key".
std::string_view KeySource(bool given);

/// The digest a seal signs, of the end line's hash (hex).
Sha256::Digest SealDigest(std::string_view endHash);
/// The seal's signature (hex); empty when the library refuses.
std::string SignSeal(const ecdsa::KeyPair& key, std::string_view endHash);
/// True when `signatureHex` is `key`'s signature of the seal over `endHash`.
bool SealSignatureHolds(const ecdsa::Point& key, std::string_view endHash, std::string_view signatureHex);

}  // namespace servicelog
