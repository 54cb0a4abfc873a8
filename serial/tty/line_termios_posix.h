// The termios record of a host-link line, built without touching a device.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "serial/port.h"

namespace serial {

/// The termios speed constant for a baud rate; none for a rate the driver lacks.
std::optional<speed_t> BaudConstant(uint32_t baud);

/// `current` changed for the link: raw bytes both ways, the requested speed,
/// character size, parity and stop bits, the receiver on, modem status lines
/// ignored, no flow control, reads that never wait by themselves. With a
/// parity, received bytes are checked (INPCK): one that fails reads as
/// kParityErrorByte. Every field not named keeps its value. None when the
/// baud rate or the character size (5 to 8 bits) cannot be set.
std::optional<termios> BuildLineSettings(const termios& current, const LineSettings& settings);

/// True when the line read back (`now`) holds what the link asked for
/// (`wanted`): speed, character size, parity, stop bits, no flow control, raw
/// bytes. A pseudo-terminal has no parity (`noParity`): that part is skipped.
bool HoldsLineSettings(const termios& now, const termios& wanted, bool noParity);

}  // namespace serial
