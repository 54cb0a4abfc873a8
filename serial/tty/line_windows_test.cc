#include "serial/tty/line_windows.h"

#include <gtest/gtest.h>

namespace serial {
namespace {

using namespace std::chrono_literals;

/// A port's state as a driver might hand it over: flow control and
/// character handling switched on, so every change shows.
DCB Busy() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 115200;
  dcb.fBinary = 1;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = 1;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fErrorChar = 1;
  dcb.fNull = 1;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 1;
  dcb.ByteSize = 7;
  dcb.Parity = MARKPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  dcb.ErrorChar = '?';
  dcb.EofChar = 26;
  dcb.XonLim = 2048;
  return dcb;
}

TEST(WindowsLine, TheLinksSettingsGive9600EvenEightOneWithoutFlowControlAndDtrRtsOff) {
  const DCB line = BuildLineState(Busy(), LineSettings{9600, 'E', 8, 1});
  EXPECT_EQ(line.BaudRate, 9600u);
  EXPECT_EQ(line.ByteSize, 8);
  EXPECT_EQ(line.Parity, EVENPARITY);
  EXPECT_EQ(line.StopBits, ONESTOPBIT);
  EXPECT_EQ(line.fDtrControl, DWORD{DTR_CONTROL_DISABLE});
  EXPECT_EQ(line.fRtsControl, DWORD{RTS_CONTROL_DISABLE});
  EXPECT_EQ(line.fBinary, 1u);
  const DWORD offFlags[] = {line.fOutxCtsFlow, line.fOutxDsrFlow, line.fDsrSensitivity, line.fTXContinueOnXoff,
                            line.fOutX, line.fInX, line.fNull, line.fAbortOnError};
  for (const DWORD flag : offFlags) EXPECT_EQ(flag, 0u);
  // Received parity is checked: a byte with an error arrives as NUL, and NUL
  // bytes are kept, so the reply is seen to be garbled.
  EXPECT_EQ(line.fParity, 1u);
  EXPECT_EQ(line.fErrorChar, 1u);
  EXPECT_EQ(line.ErrorChar, '\0');
  // Fields the link does not set keep what the port had.
  EXPECT_EQ(line.XonChar, 17);
  EXPECT_EQ(line.XoffChar, 19);
  EXPECT_EQ(line.EofChar, 26);
  EXPECT_EQ(line.XonLim, 2048);
}

TEST(WindowsLine, ParityAndStopBitsFollowTheirCharacterAndCount) {
  const struct {
    char parity;
    uint16_t stopBits;
    BYTE wantParity;
    BYTE wantStopBits;
  } cases[] = {
      {'E', 1, EVENPARITY, ONESTOPBIT}, {'e', 1, EVENPARITY, ONESTOPBIT}, {'O', 1, ODDPARITY, ONESTOPBIT},
      {'o', 2, ODDPARITY, TWOSTOPBITS}, {'N', 2, NOPARITY, TWOSTOPBITS},  {' ', 0, NOPARITY, ONESTOPBIT},
      {'M', 3, NOPARITY, ONESTOPBIT},
  };
  for (const auto& c : cases) {
    const DCB line = BuildLineState(Busy(), LineSettings{9600, c.parity, 8, c.stopBits});
    EXPECT_EQ(line.Parity, c.wantParity) << c.parity;
    EXPECT_EQ(line.StopBits, c.wantStopBits) << c.stopBits;
    // Parity is checked on receipt only where there is one.
    EXPECT_EQ(line.fParity, c.wantParity != NOPARITY ? 1u : 0u) << c.parity;
  }
}

TEST(WindowsLine, AReadTakesWhatCameWithoutWaitingAndWritesKeepTheirLimit) {
  const COMMTIMEOUTS timeouts = LineTimeouts(2000ms);
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 2000u);
  // No limit at all would mean "wait forever" to the driver: at least 1 ms.
  EXPECT_EQ(LineTimeouts(0ms).WriteTotalTimeoutConstant, 1u);
  EXPECT_EQ(LineTimeouts(-5ms).WriteTotalTimeoutConstant, 1u);
}

TEST(WindowsLine, OnlyTheErrorsOfADeviceThatIsGoneAreALoss) {
  const struct {
    DWORD error;
    bool loss;
  } cases[] = {
      {ERROR_ACCESS_DENIED, true},         {ERROR_INVALID_HANDLE, true},       {ERROR_NOT_READY, true},
      {ERROR_BAD_COMMAND, true},           {ERROR_GEN_FAILURE, true},          {ERROR_OPERATION_ABORTED, true},
      {ERROR_DEVICE_NOT_CONNECTED, true},  {ERROR_DEVICE_REMOVED, true},       {ERROR_SUCCESS, false},
      {ERROR_INVALID_FUNCTION, false},     {ERROR_INVALID_PARAMETER, false},   {ERROR_SEM_TIMEOUT, false},
      {ERROR_TIMEOUT, false},              {ERROR_IO_PENDING, false},          {ERROR_MORE_DATA, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLineLoss(c.error), c.loss) << c.error;
}

}  // namespace
}  // namespace serial
