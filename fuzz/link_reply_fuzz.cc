// Whatever bytes the line delivers, a transaction cleans them into a reply of
// at most 48 characters and never touches memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/fake_console.h"
#include "link/host_link.h"
#include "serial/fake_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string received(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = hostlink::CleanReply(received);
  if (size >= 2 ? cleaned.size() != size - 2 : cleaned != received) std::abort();

  console::ManualClock clock;
  console::FakeConsole screen{clock};
  console::Keyboard keyboard{screen, clock};
  serial::FakeDevice device;
  serial::FakePort& port = device.Add(serial::DevicePathFor(1));
  port.SetResponder([&](const std::string&) { return received; });
  serial::PortTable ports{device, screen};
  hostlink::HostLink link{ports, keyboard};
  if (link.OpenLink(1) != 0) std::abort();
  const std::string reply = link.SendCommand(1, "RD DM6");
  if (reply.size() > hostlink::kReadBytes - 2 && size >= 2) std::abort();
  const std::string timer = link.ReadTimer(1, 13);
  if (timer.size() > reply.size() + 1) std::abort();
  return 0;
}
