// The random operator's own reading of JSON lines: the simulator's trace and
// the program's service log. Kept apart from the program's log code, so the
// referee does not trust what it checks; it takes any object, keeps the plain
// values it knows how to read and skips fields it has never heard of.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace random_operator {

struct Value {
  enum class Kind { Text, Number, Flag, Null, Nested };
  Kind kind = Kind::Null;
  std::string text;  // Text: unescaped
  double number = 0;
  bool flag = false;
};

using Record = std::map<std::string, Value, std::less<>>;

/// One line holding one JSON object; nullopt unless the whole line is one.
/// Nested objects and arrays are checked and kept as Kind::Nested.
std::optional<Record> ParseRecord(std::string_view line);

/// A field's text, "" when it is missing or not a text.
std::string TextOf(const Record& record, std::string_view name);
/// A field's number, nullopt when it is missing or not a number.
std::optional<double> NumberOf(const Record& record, std::string_view name);
bool Has(const Record& record, std::string_view name);

/// Reads a file that another process appends to, a whole line at a time:
/// each call gives the lines completed since the last one.
class LineTail {
 public:
  explicit LineTail(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> TakeNewLines();
  /// Bytes read so far, whole lines and the part after them.
  uint64_t Size() const { return offset_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  uint64_t offset_ = 0;
  std::string partial_;
};

}  // namespace random_operator
