#include "servicelog/json_line.h"

#include <cstdio>
#include <cstdlib>

#include "console/glyphs.h"
#include "runtime/visible_text.h"

namespace servicelog {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<JsonObject> Object() {
    JsonObject object;
    Blank();
    if (!Take('{')) return std::nullopt;
    Blank();
    if (Take('}')) return End(std::move(object));
    for (;;) {
      Blank();
      std::string name;
      if (!String(name)) return std::nullopt;
      Blank();
      if (!Take(':')) return std::nullopt;
      Blank();
      JsonValue value;
      if (!Value(value)) return std::nullopt;
      object[name] = std::move(value);
      Blank();
      if (Take('}')) return End(std::move(object));
      if (!Take(',')) return std::nullopt;
    }
  }

 private:
  std::optional<JsonObject> End(JsonObject object) {
    Blank();
    if (i_ != s_.size()) return std::nullopt;
    return object;
  }
  void Blank() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool Hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && Literal("\\u")) {
            uint32_t low = 0;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          out += console::EncodeUtf8(static_cast<char32_t>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Value(JsonValue& v) {
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '"') {
      v.kind = JsonValue::Kind::Text;
      return String(v.text);
    }
    if (Literal("true")) {
      v.kind = JsonValue::Kind::Flag, v.flag = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = JsonValue::Kind::Flag, v.flag = false;
      return true;
    }
    const std::size_t start = i_;
    while (i_ < s_.size() && (std::string_view("+-.eE0123456789").find(s_[i_]) != std::string_view::npos)) ++i_;
    if (i_ == start) return false;
    const std::string digits(s_.substr(start, i_ - start));
    char* end = nullptr;
    v.kind = JsonValue::Kind::Number;
    v.number = std::strtod(digits.c_str(), &end);
    return end == digits.c_str() + digits.size();
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, Encoding encoding, JsonEscapes escapes) {
  // Typed text is UTF-8 when it is valid UTF-8 as a whole: a terminal that
  // speaks UTF-8 under another locale hands its bytes on undecoded.
  if (encoding == Encoding::Typed) encoding = runtime::IsUtf8(text) ? Encoding::Utf8 : Encoding::Cp437;
  const bool terminal = escapes == JsonEscapes::Terminal;
  out.push_back('"');
  char escaped[12];
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0x80 && encoding == Encoding::Cp437) {
      c = console::Cp437ToUnicode(b);
    } else if (b >= 0x80 && (n = runtime::Utf8Sequence(text.substr(i), c)) == 0) {
      // A byte that is not UTF-8.
      if (terminal) {
        out += "\xEF\xBF\xBD";  // U+FFFD
      } else {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
        out += escaped;
      }
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (terminal && runtime::IsControlCharacter(c))) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else if (b >= 0x80 && encoding == Encoding::Cp437) {
      out += console::EncodeUtf8(c);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

void JsonLine::Name(std::string_view name) {
  if (body_.size() > 1) body_.push_back(',');
  AppendJsonString(body_, name);
  body_.push_back(':');
}

JsonLine& JsonLine::Text(std::string_view name, std::string_view value, Encoding encoding) {
  Name(name);
  AppendJsonString(body_, value, encoding);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view name, int64_t value) {
  Name(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Flag(std::string_view name, bool value) {
  Name(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Seconds(std::string_view name, double seconds) {
  Name(name);
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  body_ += text;
  return *this;
}

std::optional<JsonObject> ParseJsonLine(std::string_view line) { return Parser(line).Object(); }

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out.push_back(c);
    else out += console::EncodeUtf8(console::Cp437ToUnicode(b));
  }
  return out;
}

}  // namespace servicelog
