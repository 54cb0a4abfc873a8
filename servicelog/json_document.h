// One JSON document of the program's own: the service report, a device's
// history, the check. One vocabulary for all of them: keys in lower camel
// case, the same key for the same fact, and every document opens with its
// format's name and version and the version of the program that wrote it:
//   {"format":"carousel-service report","formatVersion":1,"programVersion":"0.4.0",...}
// A format's version grows when a key changes its meaning or goes away; keys
// may be added within a version. Every text passes through AppendJsonText,
// so a document is safe on a terminal too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace servicelog {

class JsonDocument {
 public:
  /// Opens the document's object with the format's name and version.
  JsonDocument(std::string_view format, int formatVersion);

  /// Opens an object ('{') or an array ('[') as the next value.
  JsonDocument& Open(char bracket);
  JsonDocument& Close(char bracket);
  /// The key of the next value.
  JsonDocument& Key(std::string_view name);
  JsonDocument& Text(std::string_view value);
  JsonDocument& Whole(int64_t value);
  /// A number with three decimals: seconds, fractions.
  JsonDocument& Real(double value);
  JsonDocument& Flag(bool value);
  JsonDocument& Null();
  JsonDocument& TextOrNull(std::string_view value) { return value.empty() ? Null() : Text(value); }
  template <typename T>
  JsonDocument& Maybe(const std::optional<T>& value) {
    if (!value) return Null();
    if constexpr (std::is_same_v<T, double>) return Real(*value);
    else if constexpr (std::is_same_v<T, bool>) return Flag(*value);
    else if constexpr (std::is_convertible_v<T, std::string_view>) return Text(*value);
    else return Whole(static_cast<int64_t>(*value));
  }
  /// The document, its object closed, and a newline.
  std::string Done();

 private:
  void Comma();
  std::string out_;
  bool first_ = true;
};

}  // namespace servicelog
