// Whatever bytes the line delivers, a transaction cleans them into a reply of
// at most 48 characters and never touches memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/fake_link_test_support.h"
#include "link/host_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string received(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = hostlink::CleanReply(received);
  if (size >= 2 ? cleaned.size() != size - 2 : cleaned != received) std::abort();

  hostlink::FakeLinkBench bench;
  bench.port.SetResponder([&](const std::string&) { return received; });
  if (bench.link.OpenLink(bench.kPort) != 0) std::abort();
  const std::string reply = bench.link.SendCommand("RD DM6");
  if (reply.size() > hostlink::kReadBytes - 2 && size >= 2) std::abort();
  const std::string timer = bench.link.ReadTimer(13);
  if (timer.size() > reply.size() + 1) std::abort();
  return 0;
}
