#include "serial/port_table.h"

#include <cerrno>
#include <string>

#include "serial/mapping/port_mapping.h"

namespace serial {

namespace {
/// The slot of a usable port number.
std::size_t SlotOf(int number) { return static_cast<std::size_t>(number - PortTable::kFirstUsable); }
}  // namespace

int PortTable::OpenComPort(int number, uint32_t baud, char parity, uint8_t dataBits, uint16_t stopBits) {
  // Refused before the table is touched: there is no such device name.
  if (number < kFirstUsable || number > kLastUsable) return ENODEV;
  OpenOutcome outcome = device_.Open(DevicePathFor(number), LineSettings{baud, parity, dataBits, stopBits}, stop_);
  handles_[SlotOf(number)] = std::move(outcome.port);
  if (handles_[SlotOf(number)] == nullptr && outcome.status == 0) return EIO;
  return outcome.status;
}

void PortTable::PurgePort(int number) {
  if (Port* port = Lookup(number)) port->Purge();
}

Port* PortTable::Lookup(int number) {
  if (number < kFirstUsable || number > kLastUsable) return nullptr;
  return handles_[SlotOf(number)].get();
}

}  // namespace serial
