// The serial lines a machine has, and what can be told of a device without
// opening it: an open may already move a line's modem signals, and a
// connection to a serial server may take a remote user's place, so nothing
// here opens a line or connects anywhere.
#pragma once

#include <string>
#include <vector>

namespace serial {

/// What a device path leads to, as far as the system tells without an open.
struct DeviceState {
  enum class Kind {
    Missing,         // nothing at the path
    SerialLine,      // a serial port of the machine (a UART, a USB adapter)
    PseudoTerminal,  // a pseudo-terminal: a simulator, a serial server's far end
    NoUart,          // a serial port's name without a UART behind it
    NotASerialLine,  // something else: a file, another device
    Network,         // an address of a network serial server: not contacted
  };
  Kind kind = Kind::Missing;
  /// The device itself, symlinks followed (empty when missing or network).
  std::string resolved;
  /// A live process that holds the line's UUCP lock, with its lock file;
  /// 0 when none does (or the platform has no such locks), kUnknownHolder
  /// for a lock file that names no process.
  static constexpr long kUnknownHolder = -1;
  long holder = 0;
  std::string lockPath;
  /// The process of a lock left behind by a process that is gone; 0 if none.
  long staleHolder = 0;
  /// False where the platform keeps no lock files: whether another program
  /// holds the line cannot be told without opening it.
  bool locksKnown = false;

  /// True for a device the program can use as a line.
  bool IsLine() const { return kind == Kind::SerialLine || kind == Kind::PseudoTerminal; }
};

/// The serial lines present on this machine, under their stable names where
/// the system gives them (/dev/serial/by-id/...) and under their own.
/// Linux: /dev/ttyS* with a UART, /dev/ttyUSB*, /dev/ttyACM*, /dev/serial/by-id/*;
/// Windows: every COM port the system knows, as \\.\COMn.
std::vector<std::string> PresentSerialDevices();

/// Looks at `path` without opening it.
DeviceState InspectDevice(const std::string& path);

/// A device's name as the platform compares two of them: the resolved path
/// on Linux, the COM port's name in capitals on Windows.
std::string DeviceIdentity(const std::string& path);

}  // namespace serial
