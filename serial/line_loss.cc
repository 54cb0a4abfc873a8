#include "serial/line_loss.h"

namespace serial {

std::string LossNoticeText(const std::tm& localTime) {
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "The serial device was lost at %H:%M:%S.", &localTime);
  return std::string(text, length);
}

}  // namespace serial
