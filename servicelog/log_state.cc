#include "servicelog/log_state.h"

namespace servicelog {

namespace {

std::string Lines(uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

std::string_view RunOf(const SessionRecord& r) { return r.kind == RecordKind::Check ? "check" : "session"; }

}  // namespace

LogState StateOf(const SessionRecord& r) {
  using State = ChainVerdict::State;
  const ChainVerdict& v = r.chain;
  LogState s;
  s.lineEndingsConverted = r.crlfLines > 0;
  switch (v.state) {
    case State::Empty:
      s.kind = LogState::Kind::Empty, s.name = "empty", s.status = log_status::kUnreadable;
      s.text = VerdictText(v);
      return s;
    case State::NotChained:
      s.kind = LogState::Kind::NotChained, s.name = "not chained", s.status = log_status::kNotChained;
      s.text = VerdictText(v);
      return s;
    case State::Changed:
    case State::Removed:
    case State::Inserted:
    case State::Moved:
      s.kind = LogState::Kind::Altered, s.name = "altered", s.status = log_status::kAltered;
      s.text = "ALTERED after it was written: " + VerdictText(v);
      return s;
    case State::Intact:
      break;
  }
  const std::string run(RunOf(r));
  // The first format has no seal: there the end line, last, is the end.
  const bool endIsLast = r.endT && r.formatVersion < 2 && !r.cutShort;
  s.ended = v.sealed || endIsLast;
  const std::string intact = s.lineEndingsConverted ? "intact, line endings converted" : "intact";
  if (s.ended) {
    s.kind = LogState::Kind::Intact, s.name = "intact", s.status = log_status::kIntact;
    if (r.logFull) {
      s.text = intact + ", but incomplete: it could not be written to the end (" + r.logFullDetail + "); " +
               Lines(v.intactLines) + " chained to its end";
    } else if (v.sealed) {
      s.text = intact + ": " + Lines(v.intactLines) + " chained from the start to the seal after the " + run + "'s end";
    } else {
      s.text = intact + ": " + Lines(v.intactLines) + " chained from the start to the " + run +
               "'s end (a log of the first format: no line after the end covers it)";
    }
    return s;
  }
  s.kind = LogState::Kind::Incomplete, s.status = log_status::kIncomplete;
  const std::string upTo = intact + " up to line " + std::to_string(v.intactLines);
  if (r.beingWritten) {
    s.name = "being written";
    s.text = "STILL BEING WRITTEN: its " + run + " is running; " + upTo;
    return s;
  }
  s.name = "cut short";
  if (r.endT && r.formatVersion >= 2) {
    s.text = "CUT SHORT: " + upTo + ", the " + run + "'s end, without the seal that covers it: cut off there, or "
             "its end changed";
  } else if (r.logFull) {
    s.text = "CUT SHORT: " + upTo + ": it could not be written to the end (" + r.logFullDetail + ")";
  } else {
    s.text = "CUT SHORT: " + upTo + ", where it stops without the " + run +
             "'s end: the program was stopped, or the file was cut";
  }
  if (r.cutShort) s.text += "; the file ends in a part of a line, left out";
  return s;
}

}  // namespace servicelog
