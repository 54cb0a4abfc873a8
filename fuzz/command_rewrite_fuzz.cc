// A command with a minus sign never reaches the controller with one, and the
// frame always fits one short text with its carriage return.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostlink/fake_link_test_support.h"
#include "hostlink/host_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  const std::string rewritten = hostlink::RewriteNegativeNumber(command);
  const std::size_t minus = command.find('-');
  if (minus == std::string_view::npos) {
    if (rewritten != command) std::abort();
  } else {
    if (rewritten.compare(0, minus, command.substr(0, minus)) != 0) std::abort();
    const std::string number = rewritten.substr(minus);
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos) {
      std::abort();
    }
  }

  hostlink::FakeLinkBench bench;
  if (bench.link.OpenLink(bench.kPort) != 0) std::abort();
  bench.link.SendCommand(command);
  for (const std::string& frame : bench.port.Frames()) {
    if (frame.size() > 255 || frame.empty() || frame.back() != '\r') std::abort();
  }
  return 0;
}
