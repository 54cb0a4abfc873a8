#include "servicelog/json_document.h"

#include <cmath>
#include <cstdio>

#include "carousel_version.h"
#include "servicelog/safe_text.h"

namespace servicelog {

JsonDocument::JsonDocument(std::string_view format, int formatVersion) {
  Open('{');
  Key("format").Text(format);
  Key("formatVersion").Whole(formatVersion);
  Key("programVersion").Text(kCarouselVersion);
}

void JsonDocument::Comma() {
  if (!first_) out_.push_back(',');
  first_ = false;
}

JsonDocument& JsonDocument::Open(char bracket) {
  Comma();
  out_.push_back(bracket);
  first_ = true;
  return *this;
}

JsonDocument& JsonDocument::Close(char bracket) {
  out_.push_back(bracket);
  first_ = false;
  return *this;
}

JsonDocument& JsonDocument::Key(std::string_view name) {
  Comma();
  AppendJsonText(out_, name);
  out_.push_back(':');
  first_ = true;  // the value follows without a comma
  return *this;
}

JsonDocument& JsonDocument::Text(std::string_view value) {
  Comma();
  AppendJsonText(out_, value);
  return *this;
}

JsonDocument& JsonDocument::Whole(int64_t value) {
  Comma();
  out_ += std::to_string(value);
  return *this;
}

JsonDocument& JsonDocument::Real(double value) {
  // JSON has no infinity: a hostile log's times could make one.
  if (!std::isfinite(value)) return Null();
  Comma();
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  out_ += text;
  return *this;
}

JsonDocument& JsonDocument::Flag(bool value) {
  Comma();
  out_ += value ? "true" : "false";
  return *this;
}

JsonDocument& JsonDocument::Null() {
  Comma();
  out_ += "null";
  return *this;
}

std::string JsonDocument::Done() { return out_ + "}\n"; }

}  // namespace servicelog
