#include <cstdlib>

#include "runtime/environment_test_support.h"

namespace runtime {

void SetEnvironment(const std::string& name, const char* value) {
  // An empty value removes a variable here: that is the null case.
  _putenv_s(name.c_str(), value != nullptr ? value : "");
}

}  // namespace runtime
