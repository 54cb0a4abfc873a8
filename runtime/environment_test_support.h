// Setting the process environment from tests, the same on every platform.
#pragma once

#include <string>

namespace runtime {

/// Sets variable `name` to `value`; a null value removes it.
void SetEnvironment(const std::string& name, const char* value);

}  // namespace runtime
