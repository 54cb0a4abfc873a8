/*
 * Compares a termios against the controller's line settings and builds a readable description of
 * what it holds. CheckLineSettings reads the output speed, the stop-bit flag and both kinds of
 * flow-control flag, and reports a match only when all four agree with the controller. SpeedText
 * names the speed through a lookup table.
 */
#include "sim/line_check_posix.h"

namespace sim {
namespace {

struct SpeedName {
  speed_t speed;
  const char* text;
};

constexpr SpeedName kSpeeds[] = {
    {B0, "0"},         {B300, "300"},       {B1200, "1200"},     {B2400, "2400"},
    {B4800, "4800"},   {B9600, "9600"},     {B19200, "19200"},   {B38400, "38400"},
    {B57600, "57600"}, {B115200, "115200"}, {B230400, "230400"},
};

// A speed missing from the table, B600 for one, reads as "unusual" instead of failing.
std::string SpeedText(speed_t speed) {
  for (const SpeedName& entry : kSpeeds) {
    if (entry.speed == speed) return entry.text;
  }
  return "unusual";
}

}  // namespace

LineCheck CheckLineSettings(const termios& settings) {
  const speed_t speed = cfgetospeed(&settings);
  const bool twoStopBits = (settings.c_cflag & CSTOPB) != 0;
  const bool hardwareFlow = (settings.c_cflag & CRTSCTS) != 0;
  // Either IXON or IXOFF alone counts as software flow control.
  const bool softwareFlow = (settings.c_iflag & (IXON | IXOFF)) != 0;
  LineCheck check;
  check.matches = speed == B9600 && !twoStopBits && !hardwareFlow && !softwareFlow;
  check.description = SpeedText(speed) + " baud, " + (twoStopBits ? "2 stop bits" : "1 stop bit");
  if (hardwareFlow) check.description += ", RTS/CTS flow control";
  if (softwareFlow) check.description += ", XON/XOFF flow control";
  if (!hardwareFlow && !softwareFlow) check.description += ", no flow control";
  return check;
}

}  // namespace sim
