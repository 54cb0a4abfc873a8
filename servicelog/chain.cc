#include "servicelog/chain.h"

#include <cmath>

namespace servicelog {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr double kLargestLineNumber = 9007199254740992.0;  // 2^53: every whole number below is exact

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> TextField(const JsonObject& fields, std::string_view name) {
  const auto it = fields.find(name);
  if (it == fields.end() || it->second.kind != JsonValue::Kind::Text) return std::nullopt;
  return it->second.text;
}

}  // namespace

std::string HexOf(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kHexDigits[b >> 4]);
    hex.push_back(kHexDigits[b & 15]);
  }
  return hex;
}

std::string HexOf(const Sha256::Digest& digest) {
  return HexOf(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> BytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

ChainCheck::Link ChainCheck::LinkOf(const JsonObject* fields, const Sha256::Digest& digest) {
  Link link;
  link.hash = HexOf(digest);
  if (fields == nullptr) return link;
  link.seal = TextField(*fields, "event") == std::optional<std::string>(kSealEvent);
  if (const auto it = fields->find(kLineNumberField); it != fields->end() && it->second.kind == JsonValue::Kind::Number) {
    const double n = it->second.number;
    if (n >= 1 && n <= kLargestLineNumber && std::floor(n) == n) link.number = static_cast<uint64_t>(n);
  }
  if (std::optional<std::string> previous = TextField(*fields, kPreviousField)) {
    // Compared as written by the log: lower-case hex.
    if (BytesOfHex(*previous)) {
      for (char& c : *previous) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    link.previous = std::move(*previous);
  }
  return link;
}

void ChainCheck::Found(ChainVerdict::State state, uint64_t line, uint64_t lastLine) {
  decided_ = true;
  verdict_.state = state;
  verdict_.line = line;
  verdict_.lastLine = lastLine;
}

void ChainCheck::First(const JsonObject* fields, const Link& link) {
  started_ = true;
  if (!link.previous) {
    // No link at all: a log from before the chain, or no log.
    verdict_.state = ChainVerdict::State::NotChained;
    decided_ = true;
    return;
  }
  const std::optional<std::string> seedHex = fields != nullptr ? TextField(*fields, kSeedField) : std::nullopt;
  const std::optional<std::string> seed = seedHex ? BytesOfHex(*seedHex) : std::nullopt;
  if (!seed && link.number && *link.number > 1) {
    // The chain begins further on: the lines before were taken away.
    Found(ChainVerdict::State::Removed, 1, *link.number - 1);
    return;
  }
  if (!seed || link.number != 1u || *link.previous != HexOf(Sha256::Of(*seed))) {
    Found(ChainVerdict::State::Changed, 1);
    return;
  }
  last_ = link;
  verdict_.state = ChainVerdict::State::Intact;
  verdict_.intactLines = 1;
  verdict_.lastHash = link.hash;
}

bool ChainCheck::Follows(const Link& link) const {
  return link.number && *link.number == *last_.number + 1 && link.previous == last_.hash;
}

void ChainCheck::Line(const JsonObject* fields, const Sha256::Digest& digest) {
  if (decided_) return;
  if (sealed_) {
    // Nothing is written after the seal.
    Found(ChainVerdict::State::Inserted, *last_.number);
    return;
  }
  const Link link = LinkOf(fields, digest);
  if (!started_) {
    First(fields, link);
    return;
  }
  if (suspect_) {
    const Link suspect = *suspect_;
    suspect_.reset();
    Decide(suspect, &link);
    return;
  }
  Next(link);
}

void ChainCheck::Next(const Link& link) {
  using State = ChainVerdict::State;
  if (outOfPlace_) {
    OutOfPlace& o = *outOfPlace_;
    if (o.atItsPlace) {
      // The line found early belongs here; unless it is here too (a copy put
      // in early), it was moved.
      const bool copy = link.number == o.early->number && link.previous == last_.hash;
      if (copy) Found(o.otherwise, o.line, o.lastLine);
      else Found(State::Moved, *o.early->number, o.lastLine);
      return;
    }
    if (!o.early && link.number && *link.number >= o.firstMissing && *link.number <= o.lastMissing &&
        link.previous == o.linkOfMissing) {
      Found(State::Moved, *link.number, *last_.number);
      return;
    }
  }
  if (Follows(link)) {
    Advance(link);
    return;
  }
  if (outOfPlace_) {
    // Another fault first: the line out of place was no move.
    Found(outOfPlace_->otherwise, outOfPlace_->line, outOfPlace_->lastLine);
    return;
  }
  suspect_ = link;
}

void ChainCheck::Advance(const Link& link) {
  last_ = link;
  if (!outOfPlace_) {
    ++verdict_.intactLines;
    verdict_.lastHash = link.hash;
    sealed_ = link.seal;
    return;
  }
  OutOfPlace& o = *outOfPlace_;
  if (o.early && *last_.number + 1 == *o.early->number && o.early->previous == last_.hash) o.atItsPlace = true;
}

void ChainCheck::Decide(const Link& suspect, const Link* next) {
  using State = ChainVerdict::State;
  const uint64_t before = *last_.number;
  // The line after the suspect links to the last good line: the suspect was put in.
  if (next != nullptr && next->number == before + 1 && next->previous == last_.hash) {
    if (suspect.number && *suspect.number > before + 1 && suspect.previous) {
      // Perhaps a line from further on, moved up: held until its place.
      outOfPlace_ = OutOfPlace{suspect, false, 0, 0, {}, State::Inserted, before, before + 1};
      Advance(*next);
      return;
    }
    Found(State::Inserted, before);
    return;
  }
  if (!suspect.number || !suspect.previous) {
    // No readable link: a line put in, or one changed beyond reading.
    if (next != nullptr && next->number == before + 2) Found(State::Changed, before + 1);
    else Found(State::Inserted, before);
    return;
  }
  const uint64_t n = *suspect.number;
  const bool linked = *suspect.previous == last_.hash;
  if (n == before + 1) {
    // In its place, but not linked to the line before: either that line was
    // changed, or this line's own link was; the next line tells which.
    if (next != nullptr && next->previous && *next->previous != suspect.hash) Found(State::Changed, n);
    else Found(State::Changed, before);
  } else if (linked) {
    Found(State::Changed, before + 1);  // linked in place: its number was changed
  } else if (n > before + 1) {
    if (next == nullptr) {
      Found(State::Removed, before + 1, n - 1);
      return;
    }
    // The lines between are missing here; moved down, they turn up further on.
    outOfPlace_ = OutOfPlace{std::nullopt, false, before + 1, n - 1, last_.hash, State::Removed, before + 1, n - 1};
    last_ = suspect;
    Next(*next);
  } else {
    Found(State::Inserted, before);
  }
}

ChainVerdict ChainCheck::Finish() {
  if (suspect_) {
    const Link suspect = *suspect_;
    suspect_.reset();
    Decide(suspect, nullptr);
  }
  if (outOfPlace_ && !decided_) {
    const OutOfPlace& o = *outOfPlace_;
    // The line found early was the last one, moved up.
    if (o.atItsPlace) Found(ChainVerdict::State::Moved, *o.early->number, o.lastLine);
    else Found(o.otherwise, o.line, o.lastLine);
  }
  verdict_.sealed = sealed_ && verdict_.state == ChainVerdict::State::Intact;
  return verdict_;
}

std::string VerdictText(const ChainVerdict& v) {
  using State = ChainVerdict::State;
  switch (v.state) {
    case State::Empty:
      return "no whole line to check";
    case State::NotChained:
      return "not chained (a log written before its lines were chained): nothing to check";
    case State::Intact:
      return "intact";
    case State::Changed:
      return "line " + std::to_string(v.line) + " was changed";
    case State::Removed:
      if (v.lastLine > v.line) {
        return "lines " + std::to_string(v.line) + " to " + std::to_string(v.lastLine) + " were removed";
      }
      return "line " + std::to_string(v.line) + " was removed";
    case State::Inserted:
      return "a line was inserted after line " + std::to_string(v.line);
    case State::Moved:
      return "line " + std::to_string(v.line) + " was moved " + (v.lastLine < v.line ? "up, before" : "down, after") +
             " line " + std::to_string(v.lastLine);
  }
  return {};
}

}  // namespace servicelog
