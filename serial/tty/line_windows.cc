#include "serial/tty/line_windows.h"

#include <algorithm>

#include "serial/policy/line_transport.h"

namespace serial {

namespace {

BYTE ParityOf(char parity) {
  switch (parity) {
    case 'E':
    case 'e':
      return EVENPARITY;
    case 'O':
    case 'o':
      return ODDPARITY;
    default:
      return NOPARITY;
  }
}

DWORD Milliseconds(std::chrono::milliseconds duration, DWORD least) {
  // MAXDWORD has a meaning of its own to the driver; stay below it.
  const long long ms = std::clamp<long long>(duration.count(), least, MAXDWORD - 1);
  return static_cast<DWORD>(ms);
}

}  // namespace

DCB BuildLineState(const DCB& current, const LineSettings& settings) {
  DCB line = current;
  line.DCBlength = sizeof(DCB);
  line.BaudRate = settings.baud;
  // The driver supports binary transfers only; it is what lets every byte
  // pass unchanged (no end-of-file character).
  line.fBinary = 1;
  // Received parity is checked: a byte with an error is replaced by
  // kParityErrorByte (and NUL bytes are kept), so a reply with one bit
  // flipped is no answer and is asked again.
  line.fParity = ParityOf(settings.parity) != NOPARITY ? 1 : 0;
  line.fOutxCtsFlow = 0;
  line.fOutxDsrFlow = 0;
  line.fDtrControl = DTR_CONTROL_DISABLE;
  line.fDsrSensitivity = 0;
  line.fTXContinueOnXoff = 0;
  line.fOutX = 0;
  line.fInX = 0;
  line.fErrorChar = line.fParity;
  line.ErrorChar = kParityErrorByte;
  line.fNull = 0;
  line.fRtsControl = RTS_CONTROL_DISABLE;
  line.fAbortOnError = 0;
  line.ByteSize = settings.dataBits;
  line.Parity = ParityOf(settings.parity);
  line.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  return line;
}

COMMTIMEOUTS LineTimeouts(std::chrono::milliseconds writeLimit) {
  COMMTIMEOUTS timeouts{};
  // MAXDWORD between bytes and no total: the driver's "what is there, now".
  // A read that waits for its first byte with a total time-out returns only
  // at that time-out under wine's serial layer, never at the first byte: the
  // wait is WaitCommEvent's instead.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = Milliseconds(writeLimit, 1);
  return timeouts;
}

bool IsLineLoss(DWORD error) {
  // What the drivers of USB adapters answer once theirs was pulled out, and
  // what is left of a handle whose device was taken away.
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

}  // namespace serial
