/*
 * Runs each AddressCase through IsNetworkAddress and ParseNetworkAddress. Every part is compared
 * for valid cases, and only the rejection for the others. A second test checks that device paths
 * and near-miss schemes are neither.
 */
#include "serial/network/network_address.h"

#include <gtest/gtest.h>

namespace serial {
namespace {

using namespace std::chrono_literals;
using Protocol = NetworkAddress::Protocol;

// The fields after valid matter only when it is true. Latency defaults to kDefaultLatency, the
// value a parse without ?latency= leaves.
struct AddressCase {
  const char* text;
  bool valid;
  Protocol protocol = Protocol::RawTcp;
  const char* host = "";
  const char* port = "";
  std::chrono::milliseconds latency = kDefaultLatency;
};

class Addresses : public testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, ParseIntoTheirParts) {
  const AddressCase& c = GetParam();
  // Every case starts with a well-spelled scheme, so even the malformed ones count as network
  // addresses.
  EXPECT_TRUE(IsNetworkAddress(c.text));
  const std::optional<NetworkAddress> address = ParseNetworkAddress(c.text);
  ASSERT_EQ(address.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(address->protocol, c.protocol);
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
  EXPECT_EQ(address->latency, c.latency);
}

// The valid cases cover both schemes, a bracketed IPv6 host, latency at both ends of its range and
// a zero-padded port that comes back as "65535". Each of the others breaks one rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, Addresses,
    testing::Values(AddressCase{"rfc2217://lab-box:2217", true, Protocol::ComPortTelnet, "lab-box", "2217"},
                    AddressCase{"tcp://10.0.0.7:4001", true, Protocol::RawTcp, "10.0.0.7", "4001"},
                    AddressCase{"rfc2217://127.0.0.1:7000?latency=40", true, Protocol::ComPortTelnet, "127.0.0.1",
                                "7000", 40ms},
                    AddressCase{"tcp://[::1]:7000?latency=0", true, Protocol::RawTcp, "::1", "7000", 0ms},
                    AddressCase{"tcp://h:065535?latency=60000", true, Protocol::RawTcp, "h", "65535", 60000ms},
                    AddressCase{"rfc2217://host", false}, AddressCase{"rfc2217://:2217", false},
                    AddressCase{"tcp://host:", false}, AddressCase{"tcp://host:0", false},
                    AddressCase{"tcp://host:65536", false}, AddressCase{"tcp://host:12ab", false},
                    AddressCase{"tcp://::1:7000", false}, AddressCase{"tcp://host:7000?latency=", false},
                    AddressCase{"tcp://host:7000?latency=-5", false},
                    AddressCase{"tcp://host:7000?latency=60001", false},
                    AddressCase{"tcp://host:7000?delay=5", false}, AddressCase{"tcp://a/b:7000", false}));

TEST(Addresses, DevicePathsAreNotNetworkAddresses) {
  // The list includes the empty string and schemes that are off by one character or by case.
  for (const char* path : {"/dev/ttyS0", "/tmp/com1", "tcp:/host:1", "TCP://host:1", "rfc2217:host:1", ""}) {
    EXPECT_FALSE(IsNetworkAddress(path)) << path;
    EXPECT_FALSE(ParseNetworkAddress(path).has_value()) << path;
  }
}

}  // namespace
}  // namespace serial
