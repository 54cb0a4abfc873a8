// carousel-service for Windows: the service technician's console for the
// plate carousel, in a console window.
#include <cstdio>
#include <cstring>

#include "console/windows_clock.h"
#include "console/windows_console.h"
#include "serial/windows_port.h"
#include "session/session.h"

namespace {

constexpr const char* kUsage =
    "usage: carousel-service\n"
    "Drives the plate carousel's controller over a serial line (COM1 to COM9;\n"
    "CAROUSEL_COM<n> names another device). Takes no arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    std::fputs(kUsage, asked ? stdout : stderr);
    return asked ? 0 : 2;
  }
  int status = 0;
  {
    // The console is restored when this scope ends, before the process does.
    console::WindowsConsole screen;
    console::WindowsClock clock;
    serial::WindowsDevice device;
    status = session::RunSession(screen, clock, device);
  }
  return status;
}
