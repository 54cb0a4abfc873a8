#include "serial/port_table.h"

#include <cerrno>
#include <string>

namespace serial {

int PortTable::OpenComPort(int number, uint32_t baud, char parity, uint8_t dataBits, uint16_t stopBits) {
  int status = 0;
  if (number < kFirstUsable || number > kLastUsable) {
    // Refused before the table is touched: there is no such device name.
    status = ENODEV;
  } else {
    OpenOutcome outcome = device_.Open(DevicePathFor(number), LineSettings{baud, parity, dataBits, stopBits});
    handles_[static_cast<std::size_t>(number)] = std::move(outcome.port);
    status = outcome.status;
    if (handles_[static_cast<std::size_t>(number)] == nullptr && status == 0) status = EIO;
    if (handles_[static_cast<std::size_t>(number)] != nullptr) return status;
  }
  console_.Write("Invalid Port Number: " + std::to_string(number) + "   E" + std::to_string(status));
  console_.Flush();
  console_.ReadKey();
  return status;
}

void PortTable::PurgePort(int number) {
  if (Port* port = Lookup(number)) port->Purge();
}

Port* PortTable::Lookup(int number) {
  if (number < kFirstUsable || number > kLastUsable) return nullptr;
  return handles_[static_cast<std::size_t>(number)].get();
}

}  // namespace serial
