// Whatever bytes a network serial server sends, the telnet layer gives no
// more data bytes than came in, answers only with whole option commands, and
// data it encodes comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "serial/network/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string received(reinterpret_cast<const char*>(data), size);
  serial::TelnetCodec codec;
  codec.Start(true);
  // Split where the first byte says: a stream arrives in any pieces.
  const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
  const std::string decoded = codec.Decode(received.substr(0, split)) + codec.Decode(received.substr(split));
  if (decoded.size() > size) std::abort();

  const std::string replies = codec.TakeReplies();
  if (replies.size() % 3 != 0) std::abort();
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto iac = static_cast<uint8_t>(replies[i]);
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    if (iac != serial::telnet::kIac || verb < serial::telnet::kWill || verb > serial::telnet::kDont) std::abort();
  }
  for (const serial::ComPortAnswer& answer : codec.TakeComPortAnswers()) {
    if (answer.value.size() > 64) std::abort();
  }

  // Data sent through a fresh pair of ends arrives as it was.
  serial::TelnetCodec sender;
  serial::TelnetCodec receiver;
  sender.Start(true);
  receiver.Start(true);
  const std::string agree("\xff\xfd\x00\xff\xfb\x00", 6);  // DO BINARY, WILL BINARY
  sender.Decode(agree);
  receiver.Decode(agree);
  if (receiver.Decode(sender.EncodeData(received)) != received) std::abort();
  return 0;
}
