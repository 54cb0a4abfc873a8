// The Windows line settings and read time-outs, built as plain values so
// they can be checked without a device.
#pragma once

#include <windows.h>

#include <chrono>

#include "serial/port.h"

namespace serial {

/// `current` with the link's speed and framing: with a parity, received bytes
/// are checked and one that fails is replaced by kParityErrorByte (NUL bytes
/// are kept); no flow control, DTR and RTS held off, no abort on error. Every
/// other field keeps its value.
DCB BuildLineState(const DCB& current, const LineSettings& settings);

/// The line's time-outs: a read takes only the bytes already received, at
/// once and possibly none (the wait for a byte is WaitCommEvent's, which can
/// wait on other handles too); a write gives up after `writeLimit` (at least
/// 1 ms, so it never blocks for good).
COMMTIMEOUTS LineTimeouts(std::chrono::milliseconds writeLimit);

/// True when a communications call that failed with `error` on an open line
/// says its device is gone (unplugged, its driver stopped it): the line
/// will not come back.
bool IsLineLoss(DWORD error);

}  // namespace serial
