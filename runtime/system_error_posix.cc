#include <cstring>

#include "runtime/system_error.h"

namespace runtime {

std::string SystemErrorText(int code) { return std::strerror(code); }

}  // namespace runtime
