// Whatever bytes the line delivers, in time or just after the read, a
// transaction cleans them into a reply of at most 48 characters, takes a reply
// cut short or marked with a parity error for no answer, and never touches
// memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostlink/fake_link_test_support.h"
#include "hostlink/host_link.h"
#include "serial/policy/line_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = hostlink::CleanReply(input);
  if (size >= 2 ? cleaned.size() != size - 2 : cleaned != input) std::abort();
  const std::string reply = hostlink::ReplyFrom(input);
  const bool whole = size >= hostlink::kReadBytes ||
                     (size >= 2 && input[size - 2] == '\r' && input[size - 1] == '\n');
  // A byte the line marked with a parity error makes the reply garbled: no answer.
  const bool marked = input.find(serial::kParityErrorByte) != std::string::npos;
  if (whole && !marked ? reply != cleaned : !reply.empty()) std::abort();

  // The first byte splits the rest into what comes within the read and what
  // comes just after it.
  const std::size_t split = size > 0 ? static_cast<uint8_t>(input[0]) % size : 0;
  const std::string inTime = size > 0 ? input.substr(1, split) : std::string();
  const std::string late = size > 0 ? input.substr(1 + split) : std::string();

  hostlink::FakeLinkBench bench;
  bench.port.SetResponder([&](const std::string&) {
    bench.port.ArriveLate(late);
    return inTime;
  });
  if (bench.link.OpenLink(bench.kPort) != 0) std::abort();
  const std::string answer = bench.link.SendCommand("RD DM6");
  if (answer.size() > hostlink::kReadBytes - 2) std::abort();
  if (bench.port.Frames().size() > static_cast<std::size_t>(hostlink::kAttempts)) std::abort();
  const std::string timer = bench.link.ReadTimer(13);
  if (timer.size() > hostlink::kReadBytes - 2) std::abort();
  return 0;
}
