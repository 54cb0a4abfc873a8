/*
 * Parses one line of JSON into a flat Record of named values, and tails a file that another
 * process appends to, one line at a time. Reader walks the text with a single cursor, at_. Object
 * reads the top-level members, and AnyValue chooses a value's kind from its first character.
 * Nested objects and arrays are only checked, by SkipNested, which recurses through AnyValue with
 * a depth that stops at kDeepest. ParseRecord, TextOf, NumberOf and Has wrap the reader and the
 * lookups, while LineTail keeps its byte offset and any unfinished last line between calls.
 */
#include "tests/random_operator_log.h"

#include <cstdlib>
#include <fstream>

namespace random_operator {

namespace {

// A recursive-descent reader over one line; nesting is bounded so that no
// line can run the reader out of stack.
class Reader {
 public:
  // Only a view is held, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Record> Object() {
    Record record;
    Blanks();
    if (!Take('{')) return std::nullopt;
    Blanks();
    // Both successful exits go through Ended, so any text after the closing brace other than
    // blanks fails the whole line.
    if (Take('}')) return Ended(std::move(record));
    for (;;) {
      Blanks();
      std::optional<std::string> name = String();
      if (!name) return std::nullopt;
      Blanks();
      if (!Take(':')) return std::nullopt;
      // Top-level member values start at depth 1.
      std::optional<Value> value = AnyValue(1);
      if (!value) return std::nullopt;
      // A repeated name keeps the last value read.
      record[*name] = std::move(*value);
      Blanks();
      if (Take('}')) return Ended(std::move(record));
      if (!Take(',')) return std::nullopt;
    }
  }

 private:
  // A bracket met at depth 16 fails, so at most 15 levels of brackets fit inside the top-level
  // object.
  static constexpr int kDeepest = 16;

  std::optional<Record> Ended(Record record) {
    Blanks();
    // Blanks skips no newline, so a line must reach the reader without its trailing '\n'.
    if (at_ != text_.size()) return std::nullopt;
    return record;
  }

  std::optional<Value> AnyValue(int depth) {
    Blanks();
    if (at_ >= text_.size()) return std::nullopt;
    Value value;
    const char c = text_[at_];
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) return std::nullopt;
      value.kind = Value::Kind::Text;
      value.text = std::move(*text);
    } else if (c == '{' || c == '[') {
      // The bracketed content is consumed and checked, but none of it is kept.
      if (depth >= kDeepest || !SkipNested(c == '{' ? '}' : ']', depth)) return std::nullopt;
      value.kind = Value::Kind::Nested;
    } else if (Word("true")) {
      value.kind = Value::Kind::Flag;
      value.flag = true;
    } else if (Word("false")) {
      // flag keeps its default of false.
      value.kind = Value::Kind::Flag;
    } else if (Word("null")) {
      value.kind = Value::Kind::Null;
    } else {
      std::optional<double> number = Number();
      if (!number) return std::nullopt;
      value.kind = Value::Kind::Number;
      value.number = *number;
    }
    return value;
  }

  bool SkipNested(char close, int depth) {
    // AnyValue has already seen the opening bracket at at_.
    ++at_;  // the opening bracket
    Blanks();
    if (Take(close)) return true;
    for (;;) {
      // Only objects put a name and a colon before each value.
      if (close == '}') {
        Blanks();
        if (!String()) return false;
        Blanks();
        if (!Take(':')) return false;
      }
      if (!AnyValue(depth + 1)) return false;
      Blanks();
      if (Take(close)) return true;
      if (!Take(',')) return false;
    }
  }

  std::optional<double> Number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (!digits()) return std::nullopt;
    // A dot needs at least one digit after it: "1." fails while "1.5" passes, and "-" alone fails
    // at the first digits().
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return std::nullopt;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return std::nullopt;
    }
    // The number is copied into a string because the view need not end in a NUL for strtod.
    return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string text;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return text;
      // A raw control byte inside quotes fails the string.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': text += e; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': {
          std::optional<unsigned> code = Hex4();
          if (!code) return std::nullopt;
          if (*code >= 0xD800 && *code <= 0xDBFF) {
            // A surrogate pair stands for one character beyond the first plane.
            if (!Take('\\') || !Take('u')) return std::nullopt;
            std::optional<unsigned> low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
            // A low surrogate with no high one before it fails.
            return std::nullopt;
          }
          Utf8(*code, text);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<unsigned> Hex4() {
    // With fewer than four characters left, this returns before the cursor moves.
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
      else return std::nullopt;
    }
    return code;
  }

  static void Utf8(unsigned code, std::string& out) {
    // Code points below 0x100 stay one byte: the trace writes raw line bytes
    // as \u00XX, and they are compared as the bytes they were.
    if (code < 0x100) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // For 0x3A9 this gives 0xC0 | 0xE = 0xCE, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Word(std::string_view word) {
    // substr clamps at the end of the text, so a short tail simply compares unequal.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<Record> ParseRecord(std::string_view line) { return Reader(line).Object(); }

std::string TextOf(const Record& record, std::string_view name) {
  const auto found = record.find(name);
  // A missing field and an empty text both come back as "".
  return found != record.end() && found->second.kind == Value::Kind::Text ? found->second.text : std::string();
}

std::optional<double> NumberOf(const Record& record, std::string_view name) {
  const auto found = record.find(name);
  if (found == record.end() || found->second.kind != Value::Kind::Number) return std::nullopt;
  return found->second.number;
}

// A field of any kind counts here, a null included.
bool Has(const Record& record, std::string_view name) { return record.find(name) != record.end(); }

std::vector<std::string> LineTail::TakeNewLines() {
  std::vector<std::string> lines;
  // The file is opened again on each call, so bytes appended since the last call are seen; an
  // unopenable file gives no lines and leaves the offset alone.
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  char buffer[1 << 16];
  for (;;) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    // offset_ counts every byte read, including those still waiting in partial_.
    offset_ += static_cast<uint64_t>(got);
    for (std::streamsize i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        // Only lines ended by '\n' are returned; bytes after the last newline stay in partial_ for
        // the next call. A CR before the newline stays in the line, and the reader's Blanks skips
        // it.
        lines.push_back(std::move(partial_));
        partial_.clear();
      } else {
        partial_ += buffer[i];
      }
    }
  }
  return lines;
}

}  // namespace random_operator
