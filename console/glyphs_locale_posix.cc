#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "console/glyphs.h"

namespace console {

bool LocaleIsUtf8() {
  std::setlocale(LC_ALL, "");
  // Numbers are formatted by the program itself; keep the C decimal point.
  std::setlocale(LC_NUMERIC, "C");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace console
