// Windows only: text between what the system takes and gives (UTF-16) and
// what the program keeps (UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace runtime {

std::wstring Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::wstring_view utf16);

}  // namespace runtime
