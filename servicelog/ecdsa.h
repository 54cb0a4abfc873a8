// ECDSA on the curve P-256 with SHA-256, from the system's cryptographic
// library: libcrypto on Linux, CNG (BCrypt) on Windows. Both give and take
// the keys and signatures as the same plain bytes, so that a log signed on
// one system verifies on the other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "servicelog/log_platform.h"

namespace servicelog::ecdsa {

/// A public key: the point, uncompressed (0x04, then X and Y, big-endian).
using Point = std::array<uint8_t, 65>;
/// A private key's scalar, big-endian.
using Scalar = std::array<uint8_t, 32>;
/// A signature: r and s, 32 bytes each, big-endian (as IEEE P1363 has it).
using Signature = std::array<uint8_t, 64>;

struct KeyPair {
  Scalar scalar{};
  Point point{};
};

/// A new key pair from the system's random source; none when the library
/// cannot make one.
std::optional<KeyPair> Generate();

/// The signature of `digest` (the SHA-256 of the message); none when the
/// library refuses the key.
std::optional<Signature> Sign(const KeyPair& key, const Sha256::Digest& digest);

/// True when `signature` is `key`'s over `digest`; false for a point that is
/// not on the curve.
bool Verify(const Point& key, const Sha256::Digest& digest, const Signature& signature);

}  // namespace servicelog::ecdsa
