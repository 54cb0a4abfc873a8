#include <cstdlib>

#include "runtime/environment.h"

namespace runtime {

void SetEnvironment(const std::string& name, const char* value) {
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace runtime
