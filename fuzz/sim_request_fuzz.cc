// Whatever a host sends, the simulated controller frames it into lines and
// answers each with a well-formed reply ending in CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/carousel_model.h"
#include "sim/controller.h"
#include "sim/protocol.h"
#include "sim/request_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sim::CarouselModel model{sim::ModelSettings{}};
  sim::Controller controller{model, sim::FaultSettings{}};
  sim::RequestFramer framer;
  // The clock starts at zero, and each line advances it by 7 ms before it is answered, so the
  // controller sees strictly rising times.
  sim::Millis now = 0;
  for (const std::string& line : framer.Feed(bytes)) {
    if (line.size() > sim::RequestFramer::kLongestLine) std::abort();
    const sim::Request request = sim::ParseRequest(line);
    const auto answer = controller.Answer(line, now += 7);
    // Any line without an answer, or with one not ending in CR LF, aborts; the size test comes
    // first so size() - 2 cannot wrap.
    if (!answer || answer->size() < 2 || answer->compare(answer->size() - 2, 2, "\r\n") != 0) std::abort();
    const std::string reply = answer->substr(0, answer->size() - 2);
    // Each request kind fixes the reply, terminator removed: fixed texts for malformed or
    // out-of-range lines, 13 characters for a timer read, 5 for a data word.
    if (request.kind == sim::Request::Kind::Malformed && reply != sim::kMalformedReply) std::abort();
    if (request.kind == sim::Request::Kind::OutOfRange && reply != sim::kOutOfRangeReply) std::abort();
    if (request.kind == sim::Request::Kind::ReadTimer && reply.size() != 13) std::abort();
    if (request.kind == sim::Request::Kind::ReadDataWord && reply.size() != 5) std::abort();
  }
  return 0;
}
