#include <cstdlib>

#include "runtime/environment_test_support.h"

namespace runtime {

void SetEnvironment(const std::string& name, const char* value) {
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace runtime
