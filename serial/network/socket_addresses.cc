// The addresses of a host and port: getaddrinfo, the same call on every
// system once its sockets are ready.
#include <cstring>
#include <memory>

#include "serial/network/socket_io.h"
#include "serial/network/system_sockets.h"

namespace serial {

namespace {

// Asks getaddrinfo for TCP stream addresses of any family, with a port that must be decimal
// (AI_NUMERICSERV), and appends each entry that fits; false when the sockets are not ready or the
// call fails.
bool Resolve(const std::string& host, const std::string& port, int flags, std::vector<SocketAddress>& found) {
  if (!SocketsReady()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return false;
  // From here the list is freed with freeaddrinfo on every way out.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(list, freeaddrinfo);
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    SocketAddress address;
    // An entry larger than the 128-byte buffer is skipped, not cut short; if all are skipped the
    // result is false.
    if (entry->ai_addrlen > sizeof address.bytes) continue;
    address.family = entry->ai_family;
    address.length = entry->ai_addrlen;
    std::memcpy(address.bytes, entry->ai_addr, entry->ai_addrlen);
    found.push_back(address);
  }
  // found is appended to, never cleared, so a vector passed in non-empty yields true even when
  // this lookup added nothing.
  return !found.empty();
}

}  // namespace

bool LookUpAddresses(const std::string& host, const std::string& port, std::vector<SocketAddress>& found) {
  return Resolve(host, port, 0, found);
}

// With AI_NUMERICHOST, a host that is not a literal fails instead of being looked up.
bool ParseLiteralAddress(const std::string& host, const std::string& port, std::vector<SocketAddress>& found) {
  return Resolve(host, port, AI_NUMERICHOST, found);
}

}  // namespace serial
