#include "runtime/winsock_windows.h"

#include <winsock2.h>

namespace runtime {

bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace runtime
