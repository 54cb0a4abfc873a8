#include "serial/tty/line_termios_posix.h"

#include <array>
#include <utility>

namespace serial {

std::optional<speed_t> BaudConstant(uint32_t baud) {
  static constexpr std::array<std::pair<uint32_t, speed_t>, 18> kRates{{
      {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
      {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
      {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400},
  }};
  for (const auto& [rate, constant] : kRates) {
    if (rate == baud) return constant;
  }
  return std::nullopt;
}

namespace {

std::optional<tcflag_t> CharacterSize(uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
  }
}

tcflag_t ParityBits(char parity) {
  switch (parity) {
    case 'E': case 'e': return PARENB;
    case 'O': case 'o': return PARENB | PARODD;
    default: return 0;
  }
}

}  // namespace

std::optional<termios> BuildLineSettings(const termios& current, const LineSettings& settings) {
  const std::optional<speed_t> speed = BaudConstant(settings.baud);
  const std::optional<tcflag_t> size = CharacterSize(settings.dataBits);
  if (!speed || !size) return std::nullopt;

  termios line = current;
  // Bytes pass unchanged: a CR of a request or the CR LF of a reply must not
  // be translated, and no byte may signal, echo or stop the line.
  line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNCR | ICRNL | INLCR | ISTRIP | IUCLC |
                                         IXON | IXOFF | IXANY | IMAXBEL | INPCK | PARMRK | IGNPAR);
  // Received parity is checked: a byte that arrives with an error reads as
  // kParityErrorByte, so a reply with one bit flipped is no answer and is
  // asked again, never taken for another value.
  if (ParityBits(settings.parity) != 0) line.c_iflag |= INPCK;
  line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  line.c_cflag |= *size | ParityBits(settings.parity) | CLOCAL | CREAD;
  if (settings.stopBits == 2) line.c_cflag |= CSTOPB;

  // The read's own deadline decides how long it waits.
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;

  cfsetispeed(&line, *speed);
  cfsetospeed(&line, *speed);
  return line;
}

bool HoldsLineSettings(const termios& now, const termios& wanted, bool noParity) {
  const tcflag_t parity = PARENB | PARODD | CMSPAR;
  const tcflag_t control = CSIZE | CSTOPB | CRTSCTS | CREAD | (noParity ? 0 : parity);
  const tcflag_t input = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK;
  const tcflag_t local = ICANON | ECHO | ISIG | IEXTEN;
  return cfgetispeed(&now) == cfgetispeed(&wanted) && cfgetospeed(&now) == cfgetospeed(&wanted) &&
         (now.c_cflag & control) == (wanted.c_cflag & control) && (now.c_iflag & input) == (wanted.c_iflag & input) &&
         (now.c_lflag & local) == (wanted.c_lflag & local) && (now.c_oflag & OPOST) == (wanted.c_oflag & OPOST);
}

}  // namespace serial
