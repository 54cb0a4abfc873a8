// One flat JSON object per line: the service log's record format.
//
// Strings are the program's own texts, in code page 437 like everything it
// shows: bytes from 128 up are written as the characters they draw, in
// UTF-8; control bytes, quote and backslash are escaped. Every line is valid
// UTF-8 JSON and reads the same as the screen showed it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace servicelog {

/// How the bytes of a text are to be read.
enum class Encoding {
  Cp437,  // the program's own texts: what the screen shows and the line carries
  Utf8,   // the system's: user, host and path names; bytes that are not UTF-8 are escaped
  Typed,  // what the operator typed: UTF-8 when it is valid UTF-8, else code page 437
};

/// The program's own code-page-437 text as UTF-8: bytes from 128 up become
/// the characters they draw; the rest stays as it is.
std::string Cp437ToUtf8(std::string_view text);

/// What AppendJsonString writes as an escape, besides the quote, the backslash
/// and the ASCII controls.
enum class JsonEscapes {
  Ascii,     // nothing more; a byte that is not UTF-8 as \u00XX (the log's own lines)
  Terminal,  // every control a terminal obeys (C1, bidirectional); a byte that is not UTF-8 as U+FFFD
};

/// Appends `text` as a quoted JSON string: the one JSON string writer.
void AppendJsonString(std::string& out, std::string_view text, Encoding encoding = Encoding::Cp437,
                      JsonEscapes escapes = JsonEscapes::Ascii);

/// Builds one line: {"name":value,...} and the newline.
class JsonLine {
 public:
  JsonLine& Text(std::string_view name, std::string_view value, Encoding encoding = Encoding::Cp437);
  JsonLine& Number(std::string_view name, int64_t value);
  JsonLine& Flag(std::string_view name, bool value);
  /// Seconds with millisecond precision, the trace's "t".
  JsonLine& Seconds(std::string_view name, double seconds);
  /// The finished line, newline included.
  std::string Done() const { return body_ + "}\n"; }

 private:
  void Name(std::string_view name);
  std::string body_ = "{";
};

/// A value of a flat object: a string, a number or a boolean.
struct JsonValue {
  enum class Kind { Text, Number, Flag } kind = Kind::Text;
  std::string text;
  double number = 0;
  bool flag = false;
};

using JsonObject = std::map<std::string, JsonValue, std::less<>>;

/// Parses one line holding a flat object; none when it is not one (a line
/// cut off by a crash, say).
std::optional<JsonObject> ParseJsonLine(std::string_view line);

}  // namespace servicelog
