#include "runtime/utf16_windows.h"

#include <gtest/gtest.h>

namespace runtime {
namespace {

TEST(Utf16, NamesBeyondAsciiGoBothWays) {
  for (const char* text : {"", "COM1", "J\xc3\xbcrg M\xc3\xbcller", "\xe6\x97\xa5\xe5\xbf\x97", "\xf0\x9f\x94\xa7"}) {
    EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(text)), text);
  }
  EXPECT_EQ(Utf16FromUtf8("M\xc3\xbcller"), L"M\u00fcller");
  EXPECT_EQ(Utf16FromUtf8("\xf0\x9f\x94\xa7").size(), 2u);  // a surrogate pair
}

}  // namespace
}  // namespace runtime
