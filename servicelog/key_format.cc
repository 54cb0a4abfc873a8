#include "servicelog/key_format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "servicelog/chain.h"

namespace servicelog {

namespace {

constexpr std::string_view kPublicLabel = "PUBLIC KEY";
constexpr std::string_view kPrivateLabel = "PRIVATE KEY";
/// The longest PEM text read: a key is a few hundred bytes.
constexpr std::size_t kMostPemBytes = 16 * 1024;

// The DER of a P-256 key around its bytes: the algorithm (id-ecPublicKey)
// and the curve (prime256v1), as OpenSSL writes them.
constexpr uint8_t kPublicPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                     0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr uint8_t kPrivatePrefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
                                      0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                      0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr uint8_t kPrivateMiddle[] = {0xa1, 0x44, 0x03, 0x42, 0x00};

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view Bytes(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string PublicDer(const ecdsa::Point& point) {
  return std::string(Bytes(kPublicPrefix, sizeof kPublicPrefix)) + std::string(Bytes(point.data(), point.size()));
}

std::string Pem(std::string_view label, std::string_view der) {
  const std::string body = Base64Of(der);
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t at = 0; at < body.size(); at += 64) pem += body.substr(at, 64) + "\n";
  return pem + "-----END " + std::string(label) + "-----\n";
}

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

/// The DER inside the first PEM block of `text`, whose label must be
/// `label`; none (and `why`) when there is none.
std::optional<std::string> DerOfPem(std::string_view text, std::string_view label, std::string& why) {
  if (text.size() > kMostPemBytes) {
    why = "it is longer than a key (" + std::to_string(text.size()) + " bytes)";
    return std::nullopt;
  }
  std::string body, found;
  bool inside = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = TrimLine(text.substr(at, end - at));
    at = end + 1;
    if (!inside) {
      constexpr std::string_view kBegin = "-----BEGIN ";
      if (line.substr(0, kBegin.size()) != kBegin || line.size() < kBegin.size() + 5 ||
          line.substr(line.size() - 5) != "-----") {
        continue;
      }
      found = std::string(line.substr(kBegin.size(), line.size() - kBegin.size() - 5));
      if (found != label) break;
      inside = true;
      continue;
    }
    if (line == "-----END " + std::string(label) + "-----") {
      const std::optional<std::string> der = BytesOfBase64(body);
      if (!der) why = "its " + std::string(label) + " block is not base64";
      return der;
    }
    body += line;
  }
  if (found.empty()) why = "it holds no PEM block (\"-----BEGIN " + std::string(label) + "-----\")";
  else if (found != label) why = "it holds a " + found + ", not a " + std::string(label);
  else why = "its " + std::string(label) + " block has no end line";
  return std::nullopt;
}

// The curve P-256: y^2 = x^3 - 3x + b over the prime p (FIPS 186-4, D.1.2.3).
// A point is checked here, not by the library, since not every library
// checks it when it takes a key.
using Number = std::array<uint32_t, 9>;  // little-endian limbs: room for a sum of two below p

Number NumberOf(const uint8_t* bigEndian) {
  Number n{};
  for (int i = 0; i < 32; ++i) n[(31 - i) / 4] |= static_cast<uint32_t>(bigEndian[i]) << (8 * ((31 - i) % 4));
  return n;
}

constexpr uint8_t kPrime[32] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint8_t kCurveB[32] = {0x5a, 0xc6, 0x35, 0xd8, 0xaa, 0x3a, 0x93, 0xe7, 0xb3, 0xeb, 0xbd,
                                 0x55, 0x76, 0x98, 0x86, 0xbc, 0x65, 0x1d, 0x06, 0xb0, 0xcc, 0x53,
                                 0xb0, 0xf6, 0x3b, 0xce, 0x3c, 0x3e, 0x27, 0xd2, 0x60, 0x4b};

bool Below(const Number& a, const Number& b) {
  for (int i = 8; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

void Subtract(Number& a, const Number& b) {
  uint64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1;
  }
}

/// a * b mod p, by long division of the 512-bit product one bit at a time.
Number MultiplyMod(const Number& a, const Number& b, const Number& p) {
  std::array<uint32_t, 16> product{};
  for (int i = 0; i < 8; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 8; ++j) {
      const uint64_t t = static_cast<uint64_t>(a[i]) * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    product[i + 8] = static_cast<uint32_t>(carry);
  }
  Number r{};
  for (int bit = 511; bit >= 0; --bit) {
    for (int i = 8; i > 0; --i) r[i] = r[i] << 1 | r[i - 1] >> 31;
    r[0] = r[0] << 1 | ((product[bit / 32] >> (bit % 32)) & 1);
    if (!Below(r, p)) Subtract(r, p);
  }
  return r;
}

Number AddMod(Number a, const Number& b, const Number& p) {
  uint64_t carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const uint64_t t = static_cast<uint64_t>(a[i]) + b[i] + carry;
    a[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (!Below(a, p)) Subtract(a, p);
  return a;
}

bool OnCurve(const ecdsa::Point& point) {
  const Number p = NumberOf(kPrime), b = NumberOf(kCurveB);
  const Number x = NumberOf(point.data() + 1), y = NumberOf(point.data() + 33);
  if (point[0] != 0x04 || !Below(x, p) || !Below(y, p)) return false;
  const Number three{3};
  Number minusThreeX = p;
  Subtract(minusThreeX, MultiplyMod(x, three, p));  // p - 3x, in [1, p]
  const Number right = AddMod(AddMod(MultiplyMod(MultiplyMod(x, x, p), x, p), minusThreeX, p), b, p);
  return MultiplyMod(y, y, p) == right;
}

bool StartsWith(std::string_view der, const uint8_t* prefix, std::size_t size) {
  return der.size() >= size && std::memcmp(der.data(), prefix, size) == 0;
}

}  // namespace

std::string Base64Of(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) text.push_back(k <= n ? kBase64[(group >> (18 - 6 * k)) & 63] : '=');
  }
  return text;
}

std::optional<std::string> BytesOfBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      if (at == nullptr || padding > 0) return std::nullopt;
      group = group << 6 | static_cast<uint32_t>(at - kBase64);
    }
    for (int k = 0; k < 3 - padding; ++k) bytes.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
  }
  return bytes;
}

std::string PublicKeyPem(const ecdsa::Point& point) { return Pem(kPublicLabel, PublicDer(point)); }

std::optional<ecdsa::Point> PublicKeyOfPem(std::string_view text, std::string& why) {
  const std::optional<std::string> der = DerOfPem(text, kPublicLabel, why);
  if (!der) {
    if (text.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos) {
      why = "it is a private key: give the public key (carousel-service --public-key prints it)";
    }
    return std::nullopt;
  }
  ecdsa::Point point{};
  if (der->size() != sizeof kPublicPrefix + point.size() || !StartsWith(*der, kPublicPrefix, sizeof kPublicPrefix) ||
      static_cast<uint8_t>((*der)[sizeof kPublicPrefix]) != 0x04) {
    why = "it is no P-256 public key (" + std::string(kSignatureAlgorithm) + " keys only)";
    return std::nullopt;
  }
  std::memcpy(point.data(), der->data() + sizeof kPublicPrefix, point.size());
  if (!OnCurve(point)) {
    why = "its point is not on the curve P-256";
    return std::nullopt;
  }
  return point;
}

std::string PrivateKeyPem(const ecdsa::KeyPair& key) {
  std::string der(Bytes(kPrivatePrefix, sizeof kPrivatePrefix));
  der += Bytes(key.scalar.data(), key.scalar.size());
  der += Bytes(kPrivateMiddle, sizeof kPrivateMiddle);
  der += Bytes(key.point.data(), key.point.size());
  std::string pem = Pem(kPrivateLabel, der);
  std::fill(der.begin(), der.end(), '\0');
  return pem;
}

std::optional<ecdsa::KeyPair> PrivateKeyOfPem(std::string_view text, std::string& why) {
  std::optional<std::string> der = DerOfPem(text, kPrivateLabel, why);
  if (!der) return std::nullopt;
  ecdsa::KeyPair key;
  constexpr std::size_t kScalarAt = sizeof kPrivatePrefix;
  constexpr std::size_t kMiddleAt = kScalarAt + 32;
  constexpr std::size_t kPointAt = kMiddleAt + sizeof kPrivateMiddle;
  bool ours = der->size() == kPointAt + key.point.size() && StartsWith(*der, kPrivatePrefix, sizeof kPrivatePrefix) &&
                    std::memcmp(der->data() + kMiddleAt, kPrivateMiddle, sizeof kPrivateMiddle) == 0 &&
                    static_cast<uint8_t>((*der)[kPointAt]) == 0x04;
  if (ours) {
    std::memcpy(key.scalar.data(), der->data() + kScalarAt, key.scalar.size());
    std::memcpy(key.point.data(), der->data() + kPointAt, key.point.size());
    if (!OnCurve(key.point)) {
      ours = false;
      why = "its public point is not on the curve P-256";
    }
  } else {
    why = "it is no P-256 private key with its public key in PKCS #8";
  }
  std::fill(der->begin(), der->end(), '\0');
  if (!ours) return std::nullopt;
  return key;
}

std::string Fingerprint(const ecdsa::Point& point) { return HexOf(Sha256::Of(PublicDer(point))); }

}  // namespace servicelog
