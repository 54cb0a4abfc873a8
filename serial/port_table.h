// The program's numbered COM ports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "serial/port.h"

namespace serial {

class PortTable {
 public:
  static constexpr int kFirstUsable = 1;
  static constexpr int kLastUsable = 9;

  /// Ports opened from `device`; their waits end early for `stop`.
  explicit PortTable(Device& device, OperatorStop& stop = NoOperatorStop()) : device_(device), stop_(stop) {}

  /// Opens COM port `number` exclusively with the given line settings (each
  /// read is given its time-out by the link); 0 on success, otherwise the
  /// errno. Numbers outside 1..9 fail with ENODEV. A port whose settings
  /// failed stays open (see Lookup).
  int OpenComPort(int number, uint32_t baud, char parity, uint8_t dataBits, uint16_t stopBits);
  /// Discards pending input and output of an open port; nothing otherwise.
  void PurgePort(int number);
  /// The open port with this number, or null.
  Port* Lookup(int number);
  /// While held, the waits of the ports opened here do not end for the
  /// operator's stop (they still end at their deadlines): for transactions
  /// that must run whole.
  void HoldStop(bool held) { stop_.Hold(held); }

 private:
  Device& device_;
  HoldableStop stop_;
  /// Slot n - kFirstUsable holds port n.
  std::array<std::unique_ptr<Port>, kLastUsable - kFirstUsable + 1> handles_{};
};

}  // namespace serial
