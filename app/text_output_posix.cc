// Standard streams on POSIX systems take UTF-8 as it is.
#include <cstdio>

#include "app/command_line.h"

namespace app {

void PrintText(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

}  // namespace app
