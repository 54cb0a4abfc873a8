// The program's numbered COM ports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "serial/port.h"

namespace serial {

class PortTable {
 public:
  static constexpr int kSlots = 128;
  static constexpr int kFirstUsable = 1;
  static constexpr int kLastUsable = 9;

  PortTable(Device& device, console::Console& console) : device_(device), console_(console) {}

  /// Opens COM port `number` exclusively with the given line settings and a
  /// 55 ms read; 0 on success. A failed open shows "Invalid Port Number: ",
  /// waits for a key and returns the errno; numbers outside 1..9 fail so.
  int OpenComPort(int number, uint32_t baud, char parity, uint8_t dataBits, uint16_t stopBits);
  /// Discards pending input and output of an open port; nothing otherwise.
  void PurgePort(int number);
  /// The open port with this number, or null.
  Port* Lookup(int number);

 private:
  Device& device_;
  console::Console& console_;
  std::array<std::unique_ptr<Port>, kSlots + 1> handles_{};  // slot 0 unused
};

}  // namespace serial
