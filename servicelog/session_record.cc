/*
 * Builds a SessionRecord from a service log, one line at a time. ReadSessionRecord and IsVisitLog
 * feed a LineSplitter whose lines go to RecordBuilder::Line. Line decides from the first line
 * whether the file is a log at all, checks each line's time, and passes the line to Read, which
 * handles request lines itself and hands events to Event. Event keeps at most one command row
 * open; Close settles that row's outcome and files it, and Finish files any row still open and
 * records the last line's hash and number. Fields checks the type and range of every field a
 * handler reads, and a line that fails is counted as unreadable.
 */
#include "servicelog/session_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace servicelog {

namespace {

// The ranges of the numbers the log writes; anything else is no log line.
constexpr double kLongestLog = 1e9;  // seconds: over thirty years
constexpr int64_t kLargestCount = 1'000'000'000'000;
// The largest 32-bit signed value; statuses and port numbers are accepted only within the int32
// range.
constexpr int64_t kLargestStatus = 2'147'483'647;
constexpr int64_t kLargestLineNumber = 9'007'199'254'740'992;  // 2^53: every whole number below is exact

/// Reads the fields of one line; any field of the wrong type or out of its
/// range makes the line unreadable.
class Fields {
 public:
  // Holds a reference to the line's object, which must outlive it. bad_ only ever goes from false
  // to true, so the caller reads every field first and then asks Bad() once.
  explicit Fields(const JsonObject& o) : o_(o) {}
  bool Bad() const { return bad_; }

  /// A text field; "" when it is missing.
  std::string Text(std::string_view name) {
    const JsonValue* v = Find(name);
    if (v == nullptr) return {};
    if (v->kind != JsonValue::Kind::Text) {
      bad_ = true;
      return {};
    }
    // A text longer than kMostTextBytes is shortened by Cut, so no single field can make the
    // record grow without limit.
    return Cut(v->text);
  }
  bool Has(std::string_view name) const { return o_.find(name) != o_.end(); }
  /// A whole number within [lowest, highest]; none when it is missing.
  std::optional<int64_t> Whole(std::string_view name, int64_t lowest, int64_t highest) {
    const JsonValue* v = Find(name);
    if (v == nullptr) return std::nullopt;
    // The value must be a finite, whole number between lowest and highest. For example, 3.5, NaN,
    // or 70000 with a highest of 65535 each mark the line bad.
    if (v->kind != JsonValue::Kind::Number || !std::isfinite(v->number) || std::floor(v->number) != v->number ||
        v->number < static_cast<double>(lowest) || v->number > static_cast<double>(highest)) {
      bad_ = true;
      return std::nullopt;
    }
    return static_cast<int64_t>(v->number);
  }
  /// A whole number that must be there.
  int64_t Required(std::string_view name, int64_t lowest, int64_t highest) {
    const std::optional<int64_t> value = Whole(name, lowest, highest);
    if (!value) bad_ = true;
    // A missing field marks the line bad, just as a malformed one does. The 0 it returns is never
    // stored, because callers check Bad() first.
    return value.value_or(0);
  }
  std::optional<bool> Flag(std::string_view name) {
    const JsonValue* v = Find(name);
    if (v == nullptr) return std::nullopt;
    if (v->kind != JsonValue::Kind::Flag) {
      bad_ = true;
      return std::nullopt;
    }
    return v->flag;
  }
  /// A SHA-256 in lower-case hex, as the log writes it; "" when it is missing.
  std::string Hash(std::string_view name) {
    std::string text = Text(name);
    // An empty result is let through, because Text gives "" for a missing field. Any other value
    // must be exactly 64 lower-case hex digits.
    if (!text.empty() && (text.size() != 64 || text.find_first_not_of("0123456789abcdef") != std::string::npos)) {
      bad_ = true;
    }
    return text;
  }
  /// A text that must be one of `allowed`.
  std::string OneOf(std::string_view name, std::initializer_list<std::string_view> allowed) {
    std::string text = Text(name);
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) bad_ = true;
    return text;
  }

  static std::string Cut(std::string_view text) {
    if (text.size() <= kMostTextBytes) return std::string(text);
    std::size_t end = kMostTextBytes;
    // Not inside a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
  }

 private:
  const JsonValue* Find(std::string_view name) const {
    const auto it = o_.find(name);
    return it == o_.end() ? nullptr : &it->second;
  }
  const JsonObject& o_;
  bool bad_ = false;
};

// An empty reply counts as no answer, and a reply starting with 'E' counts as an error answer.
// Anything else counts as answered.
bool Answered(std::string_view reply) { return !reply.empty() && reply[0] != 'E'; }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so the leap day falls at its end. January and February
  // therefore belong to the previous year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked check for the epoch's own first day: y becomes 1969, era 4, yoe 369, doy 306, doe
  // 135080. Then 4*146097 + 135080 comes to exactly 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// This is the inverse of DaysFromCivil. It shifts the day count to a March-based era of 146097
// days (400 Gregorian years), then finds the year, the day of the year and the month within that
// era.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

// Gives the text the report shows for each outcome. The empty return after the switch is only
// reached by a value outside the enum.
std::string_view OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Declined: return "declined";
    case Outcome::StoppedByEsc: return "stopped by Esc";
    case Outcome::StoppedByKey: return "stopped by a key";
    case Outcome::NoLink: return "no link";
    case Outcome::Failed: return "failed";
    case Outcome::EndsSession: return "ends the session";
    case Outcome::NoCommand: return "no command (beep)";
    case Outcome::NotEnded: return "not ended (the log stops)";
  }
  return "";
}

// nth_element puts the upper middle element in its sorted place, with everything smaller before
// it. For an even count, the lower middle is the largest of the first half. Example: {4,1,3,2}
// gives upper 3, lower 2, median 2.5.
double MedianOf(std::vector<double>& times) {
  const std::size_t middle = times.size() / 2;
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle), times.end());
  const double upper = times[middle];
  if (times.size() % 2 == 1) return upper;
  const double lower = *std::max_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

std::string OtherStateOf(const CommandRecord& run) {
  // shovelBefore is 1 when the last readings before the key showed the shovel out.
  if (run.test == "turn" && run.shovelBefore == 1) {
    return "the shovel was out: each step also pulled it in and put it out again";
  }
  return {};
}

void CycleStats::Add(double seconds) {
  // The first timed cycle sets shortest and longest directly, so the starting zeros never count as
  // a time.
  shortest = cycles == 0 ? seconds : std::min(shortest, seconds);
  longest = cycles == 0 ? seconds : std::max(longest, seconds);
  total += seconds;
  ++cycles;
}

int64_t SessionRecord::FaultTotal() const {
  int64_t total = 0;
  for (const int64_t n : faults) total += n;
  return total;
}

CycleStats SessionRecord::CyclesOf(std::string_view test) const {
  CycleStats merged;
  for (const CommandRecord& c : commands) {
    // Runs with no timed cycle are skipped, so their zero shortest cannot drag the merged minimum
    // down.
    if (c.test != test || c.cycles.cycles == 0) continue;
    merged.shortest = merged.cycles == 0 ? c.cycles.shortest : std::min(merged.shortest, c.cycles.shortest);
    merged.longest = merged.cycles == 0 ? c.cycles.longest : std::max(merged.longest, c.cycles.longest);
    merged.total += c.cycles.total;
    merged.cycles += c.cycles.cycles;
  }
  return merged;
}

void RecordBuilder::Open(CommandRecord row) { open_ = std::move(row); }

void RecordBuilder::Close(double t) {
  if (!open_) return;
  CommandRecord row = std::move(*open_);
  open_.reset();
  // A row closed by the next key or by the end takes that moment as its end.
  if (!row.end) row.end = t;
  const bool startUp = row.key == "-" && row.command == "start-up";
  // EndsSession, set by an Esc at the menu, is kept as it is. Every other row is given the first
  // outcome that matches, in this order: no command, Esc, declined, stopped by a key, no link,
  // failed, done.
  if (row.outcome != Outcome::EndsSession) {
    if (row.command.empty()) row.outcome = Outcome::NoCommand;
    else if (row.esc) row.outcome = Outcome::StoppedByEsc;
    else if (row.declined) row.outcome = Outcome::Declined;
    else if (row.stoppedBy == "key") row.outcome = Outcome::StoppedByKey;
    else if (row.lineLost || (row.answered == 0 && row.unanswered > 0) || (startUp && record_.linkUp == false)) {
      row.outcome = Outcome::NoLink;
    } else if (row.unanswered > 0) row.outcome = Outcome::Failed;
    else row.outcome = Outcome::Done;
  }
  // Once kMostCommands rows are kept, further rows are only counted.
  if (record_.commands.size() < kMostCommands) record_.commands.push_back(std::move(row));
  else ++record_.commandsLeftOut;
}

bool RecordBuilder::Event(const JsonObject& o, std::string_view event, double t) {
  Fields f(o);
  const std::string detail = f.Text("detail");
  if (event == "start") {
    const std::string version = f.Text("version"), time = f.Text("time"), user = f.Text("user"),
                      host = f.Text("host"), ticket = f.Text("ticket"), site = f.Text("site");
    // A start line without a kind is a session. A kind that is present must be "session" or
    // "check".
    const std::string kind = f.Has("kind") ? f.OneOf("kind", {"session", "check"}) : "session";
    // Start lines without formatVersion come from the first format and are read as version 1.
    const int64_t formatVersion = f.Whole("formatVersion", 1, kLargestCount).value_or(1);
    const std::string key = f.Hash("key"), unsignedWhy = f.Text("unsigned");
    std::optional<PreviousLog> previous;
    if (f.Has(kPreviousLogField)) {
      previous = PreviousLog{f.Text(kPreviousLogField), f.Hash(kPreviousFirstField), f.Hash(kPreviousHashField),
                             f.Whole(kPreviousLineField, 1, kLargestLineNumber), f.Text(kPreviousProblemField)};
    }
    // Every field of the start line is read and checked before anything is stored, so a bad start
    // line leaves the record as it was.
    if (f.Bad()) return false;
    record_.version = version, record_.startIso = time, record_.user = user, record_.host = host;
    record_.ticket = ticket, record_.site = site;
    record_.kind = kind == "check" ? RecordKind::Check : RecordKind::Session;
    record_.formatVersion = formatVersion;
    record_.keyFingerprint = key, record_.unsignedWhy = unsignedWhy;
    record_.previous = std::move(previous);
  } else if (event == "check") {
    // A check's log of the first format says so only here.
    if (f.Bad()) return false;
    record_.kind = RecordKind::Check;
  } else if (event == "notice") {
    if (f.Bad()) return false;
    record_.notice = detail;
  } else if (event == "port") {
    const std::optional<int64_t> port = f.Whole("port", 0, kLargestStatus);
    const std::string device = f.Text("device");
    if (f.Bad()) return false;
    record_.port = detail, record_.portNumber = port, record_.device = device;
  } else if (event == "operator") {
    if (f.Bad()) return false;
    record_.operatorName = detail;
  } else if (event == "open comport") {
    const int64_t status = f.Required("status", -kLargestStatus - 1, kLargestStatus);
    if (f.Bad()) return false;
    record_.comportStatus = status;
    // Whatever command row is still open is closed first, because only one row is open at a time.
    Close(t);
    // A session's start-up runs from here to the menu; a check, to its end.
    CommandRecord row;
    // The key "-" marks a row that no key began. Close depends on key "-" together with "start-up"
    // to recognise the start-up row.
    row.t = t, row.key = "-", row.command = record_.kind == RecordKind::Check ? "check" : "start-up";
    Open(std::move(row));
  } else if (event == "link") {
    const std::optional<bool> up = f.Flag("up");
    if (f.Bad() || !up) return false;
    record_.linkUp = *up;
  } else if (event == "configuration") {
    const std::string word = f.Text("word");
    const int64_t value = f.Required("value", 0, 65535);
    const std::optional<bool> read = f.Flag("read");
    if (f.Bad() || word.empty()) return false;
    // At most 64 configuration words are kept. A word with no read flag counts as read.
    if (record_.configuration.size() < 64) record_.configuration.push_back({word, value, read.value_or(true)});
    // The serial number comes only from an "S-Nbr" word that was read, never from one that was
    // only written.
    if (word == "S-Nbr" && read.value_or(true)) record_.serial = value;
  } else if (event == "menu") {
    record_.menuShown = true;
    // The menu ends only the start-up row. A check row stays open until the end event.
    if (open_ && open_->command == "start-up") Close(t);
  } else if (event == "key") {
    const std::string key = f.Text("key"), command = f.Text("command");
    if (f.Bad() || key.empty()) return false;
    Close(t);
    CommandRecord row;
    row.t = t, row.key = key, row.command = command;
    // Index 2 of readings is the shovel (0 in, 1 out). OtherStateOf uses this value to explain a
    // turn test's cycle times.
    if (record_.readings) row.shovelBefore = (*record_.readings)[2];
    Open(std::move(row));
  } else if (event == "done") {
    if (open_) {
      open_->end = t;
      Close(t);
    }
  } else if (event == "esc") {
    // Esc pressed as the key itself, which is Esc at the menu, ends the session. An esc event
    // inside any other command only marks that command as stopped by Esc.
    if (open_ && open_->key == "Esc") {
      open_->outcome = Outcome::EndsSession;
      Close(t);
    } else if (open_) {
      open_->esc = true;
    }
  } else if (event == "reset") {
    const std::optional<bool> confirmed = f.Flag("confirmed");
    if (f.Bad() || !confirmed) return false;
    // Only a reset answered with no marks the command as declined. A confirmed reset leaves it
    // unchanged.
    if (open_ && !*confirmed) open_->declined = true;
  } else if (event == "lift") {
    const int64_t target = f.Required("target", 0, 65535);
    if (f.Bad()) return false;
    // A new target clears any earlier ready time, so a ready is always measured from the latest
    // target.
    if (open_) open_->liftTarget = target, open_->liftSentAt = t, open_->liftReadyAfter.reset();
  } else if (event == "lift ready") {
    const std::optional<bool> ready = f.Flag("ready");
    if (f.Bad() || !ready) return false;
    // For example, a target sent at t=12.0 and a ready at t=15.5 give a liftReadyAfter of 3.5 s. A
    // ready that arrives before any target is ignored.
    if (open_ && *ready && open_->liftSentAt) open_->liftReadyAfter = t - *open_->liftSentAt;
  } else if (event == "cycle") {
    const std::string test = f.OneOf("test", {"turn", "shovel", "swap"});
    f.Required("cycle", 1, kLargestCount);
    if (f.Bad()) return false;
    if (open_) {
      // Each cycle event marks a drive-out, and the time between two cycle events of the same test
      // is one timed cycle. Cycles at 10, 14 and 19 give timed cycles of 4 and 5 s, with three
      // cycles logged.
      if (open_->cycleStart && open_->test == test) {
        // A hostile log's times may run backwards: such a cycle is not timed.
        const double seconds = t - *open_->cycleStart;
        if (seconds >= 0) {
          open_->cycles.Add(seconds);
          // cycleTimes_ counts across all rows, so the kMostCycleTimes limit applies to the whole
          // record, not to each command.
          if (cycleTimes_ < kMostCycleTimes) open_->cycleTimes.push_back(seconds), ++cycleTimes_;
        }
      }
      // Switching to another test starts its count again. Its first cycle is not timed, because
      // the previous start belongs to a different test.
      if (open_->test != test) open_->cyclesLogged = 0;
      ++open_->cyclesLogged;
      open_->test = test;
      open_->cycleStart = t;
    }
  } else if (event == "test end") {
    const std::string test = f.OneOf("test", {"turn", "shovel", "swap"});
    const std::string by = f.OneOf("by", {"Esc", "key"});
    if (f.Bad()) return false;
    if (open_) open_->test = test, open_->stoppedBy = by;
  } else if (event == "readings") {
    const int64_t lift = f.Required("lift", 0, 65535), turn = f.Required("turn", 0, 65535);
    const std::string shovel = f.OneOf("shovel", {"in", "out"});
    if (f.Bad()) return false;
    // The shovel's "in"/"out" is stored as 0/1, the form that shovelBefore copies.
    record_.readings = std::array<int64_t, 3>{lift, turn, shovel == "in" ? 0 : 1};
  } else if (event == "exit steps") {
    Close(t);
    CommandRecord row;
    row.t = t, row.key = "-", row.command = "exit steps";
    Open(std::move(row));
  } else if (event == "fault") {
    const auto kind = std::find(kFaultKinds.begin(), kFaultKinds.end(), detail);
    if (f.Bad() || kind == kFaultKinds.end()) return false;
    // The fault's position in kFaultKinds is its index in faults. A detail that is not one of
    // those kinds makes the line unreadable.
    ++record_.faults[static_cast<std::size_t>(kind - kFaultKinds.begin())];
    if (open_) ++open_->faults;
  } else if (event == "requests") {
    const int64_t count = f.Required("count", 0, kLargestCount);
    f.Whole("minute", 0, kLargestCount);
    if (f.Bad()) return false;
    // A summarised request count is added both to requests and to answered. Outside a command it
    // counts as menu requests.
    if (open_) open_->requests += count, open_->answered += count;
    else record_.menuRequests += count;
  } else if (event == "end") {
    const std::string reason = f.Text("reason");
    const std::string signal = f.Text("signal");
    const std::optional<int64_t> status = f.Whole("status", -kLargestStatus - 1, kLargestStatus);
    if (f.Bad()) return false;
    Close(t);
    // An end line without a reason falls back to its detail.
    record_.endReason = reason.empty() ? detail : reason;
    record_.endSignal = signal;
    record_.exitStatus = status;
    record_.endT = t;
    if (record_.endReason == "check") record_.kind = RecordKind::Check;
  } else if (event == "seal") {
    const std::string signature = f.Text("signature"), unsignedWhy = f.Text("unsigned"), prev = f.Hash(kPreviousField);
    if (f.Bad()) return false;
    record_.sealSignature = signature, record_.sealUnsignedWhy = unsignedWhy, record_.sealPrev = prev;
  } else if (event == "log full") {
    if (f.Bad()) return false;
    record_.logFull = true;
    record_.logFullDetail = detail;
  } else if (event == "line lost") {
    if (f.Bad()) return false;
    // Only the first kMostLineLosses losses are kept; after that only the count grows.
    if (record_.lineLosses.size() < kMostLineLosses) record_.lineLosses.push_back({t, detail});
    else ++record_.lineLossesLeftOut;
    if (open_) open_->lineLost = true;
  }
  // Events this reader does not know (a later version's) change nothing.
  return !f.Bad();
}

// Request lines are recognised by having no event and a request field. Every other line needs an
// event.
void RecordBuilder::Read(const JsonObject& o, double t) {
  Fields f(o);
  const std::string event = f.Text("event");
  if (f.Bad()) {
    ++record_.unreadableLines;
    return;
  }
  if (event.empty() && f.Has("request")) {
    const std::string request = f.Text("request"), reply = f.Text("reply");
    // attempts and ms are only checked, never stored. A wrong type or range still makes the
    // request line unreadable.
    f.Required("attempts", 0, kLargestCount);
    f.Whole("ms", 0, kLargestCount);
    if (f.Bad()) {
      ++record_.unreadableLines;
      return;
    }
    // Only the latest reply to "CR" is kept, because each one overwrites the one before.
    if (request == "CR") record_.commReply = reply;
    if (!open_) {
      ++record_.menuRequests;
      return;
    }
    ++open_->requests;
    if (Answered(reply)) {
      ++open_->answered;
      return;
    }
    ++open_->unanswered;
    // Only the first failing request of a command is put into words. Later failures only raise
    // unanswered.
    if (open_->failure.empty()) {
      open_->failure = reply.empty() ? "no answer to " + request : "error answer " + reply + " to " + request;
    }
    return;
  }
  // Event returns true for event names it does not know, so those lines are not counted as
  // unreadable.
  if (event.empty() || !Event(o, event, t)) ++record_.unreadableLines;
}

void RecordBuilder::Line(const LogLine& line) {
  // Only a partial last line arrives as not whole. It is marked, and it is not counted or read.
  if (!line.whole) {
    // A part of a line at the end: the line being written when it stopped.
    record_.cutShort = true;
    return;
  }
  ++record_.lines;
  // crlf is added as 0 or 1, so the sum counts the lines that end in CR LF.
  record_.crlfLines += line.crlf;
  // Any whole line may be the last; the first says which log this is.
  lastLine_.assign(line.text);
  lastDigest_ = line.digest;
  if (first_) record_.firstLineHash = HexOf(quick_ ? Sha256::Of(line.text) : line.digest);
  // Once the first line shows the file is not a log, the lines after it are only counted and kept
  // as the last line.
  if (!first_ && !record_.isLog) return;
  // In quick mode, a line without the text "event": is taken as a request and is neither parsed
  // nor read.
  if (quick_ && !first_ && line.text.find("\"event\":") == std::string_view::npos) return;  // a request
  // A line too long to keep whole is not parsed. It reaches the chain check as nullptr and is
  // counted as unreadable.
  const std::optional<JsonObject> parsed = line.tooLong ? std::nullopt : ParseJsonLine(line.text);
  if (!quick_) chain_.Line(parsed ? &*parsed : nullptr, line.digest);
  if (first_) {
    first_ = false;
    const auto event = parsed ? parsed->find("event") : JsonObject::const_iterator{};
    const auto number = parsed ? parsed->find(kLineNumberField) : JsonObject::const_iterator{};
    // A chained line numbered past 1: a log whose first lines were taken
    // away, which the check of its chain is to name, not to pass over.
    const bool chainedFurtherOn = parsed && number != parsed->end() && number->second.kind == JsonValue::Kind::Number &&
                                  number->second.number > 1 && parsed->count(kPreviousField) > 0;
    // The file counts as a log when its first line is a "start" event, or a chained line numbered
    // past 1.
    record_.isLog = parsed && ((event != parsed->end() && event->second.kind == JsonValue::Kind::Text &&
                                event->second.text == "start") ||
                               chainedFurtherOn);
    if (!record_.isLog) return;
  }
  if (!parsed) {
    ++record_.unreadableLines;
    return;
  }
  const auto tField = parsed->find("t");
  // The time must be a finite number from 0 to kLongestLog. Otherwise the line is unreadable, and
  // lastT and the record stay unchanged.
  if (tField == parsed->end() || tField->second.kind != JsonValue::Kind::Number || !std::isfinite(tField->second.number) ||
      tField->second.number < 0 || tField->second.number > kLongestLog) {
    ++record_.unreadableLines;
    return;
  }
  const double t = tField->second.number;
  // lastT is set before the event is read, so a line whose own fields fail still moves lastT
  // forward.
  record_.lastT = t;
  Read(*parsed, t);
}

bool RecordBuilder::WantsMore(bool inLongLine) {
  // A first line still arriving and already too long is settled here as not a log, so reading can
  // stop without waiting for the line to end.
  if (first_ && inLongLine) {
    // No start line is that long: counted as a first line that is none.
    first_ = false;
    ++record_.lines;
    record_.isLog = false;
  }
  return first_ || record_.isLog;
}

SessionRecord RecordBuilder::Finish() {
  if (open_) {
    // The log stops inside a command: it never ended.
    CommandRecord row = std::move(*open_);
    open_.reset();
    // A row still open when the log stops is NotEnded. The exception is an Esc key row, which
    // already ends the session.
    row.outcome = row.key == "Esc" ? Outcome::EndsSession : Outcome::NotEnded;
    if (record_.commands.size() < kMostCommands) record_.commands.push_back(std::move(row));
    else ++record_.commandsLeftOut;
  }
  if (!quick_) record_.chain = chain_.Finish();
  if (record_.lines > 0) {
    // Without the splitter's digest (quick), the line as kept is hashed.
    record_.lastLineHash = HexOf(quick_ ? Sha256::Of(lastLine_) : lastDigest_);
    if (const std::optional<JsonObject> last = ParseJsonLine(lastLine_)) {
      // The last line's number is kept only when it is a whole number from 1 to 2^53.
      if (const auto n = last->find(kLineNumberField); n != last->end() && n->second.kind == JsonValue::Kind::Number &&
                                                      n->second.number >= 1 && n->second.number <= kLargestLineNumber &&
                                                      std::floor(n->second.number) == n->second.number) {
        record_.lastLineNumber = static_cast<int64_t>(n->second.number);
      }
    }
  }
  return std::move(record_);
}

SessionRecord ReadSessionRecord(const std::string& path, bool ownedOnly, std::string& problem, bool quick) {
  RecordBuilder builder(quick);
  LineSplitter splitter([&builder](const LogLine& line) { builder.Line(line); }, !quick);
  // A file that is no log is not read to its end: it may be of any size.
  bool beingWritten = false;
  problem = ReadLogFile(path, ownedOnly, splitter, [&] { return builder.WantsMore(splitter.InLongLine()); },
                        &beingWritten);
  // When the file cannot be read, an empty record is returned and `problem` says why.
  if (!problem.empty()) return {};
  SessionRecord record = builder.Finish();
  record.beingWritten = beingWritten;
  return record;
}

bool IsVisitLog(const std::string& path, bool ownedOnly) {
  RecordBuilder builder(true);
  LineSplitter splitter([&builder](const LogLine& line) { builder.Line(line); }, false);
  const auto more = [&] {
    const SessionRecord& r = builder.SoFar();
    // Reading stops as soon as the file proves not to be a log, reaches the menu, or shows itself
    // to be a check, since any of these settles the answer.
    return builder.WantsMore(splitter.InLongLine()) && !r.menuShown && r.kind != RecordKind::Check;
  };
  if (!ReadLogFile(path, ownedOnly, splitter, more).empty()) return false;
  return builder.SoFar().isLog && builder.SoFar().IsVisit();
}

std::optional<WallTime> ParseIsoTime(std::string_view iso) {
  // 2026-12-12T17:50:08+01:00
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHour = 0, offsetMinute = 0;
  char sign = 0;
  const std::string text(iso.substr(0, 40));
  int used = 0;
  // %n stores how many characters were consumed, and it must equal the text's length, so trailing
  // characters fail. Input longer than 40 characters is cut to 40 and therefore fails the same
  // way.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &sign,
                  &offsetHour, &offsetMinute, &used) != 9 ||
      static_cast<std::size_t>(used) != text.size() || (sign != '+' && sign != '-') || month < 1 || month > 12 ||
      day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || offsetHour > 23 || offsetMinute > 59 ||
      year < 1970 || hour < 0 || minute < 0 || second < 0 || offsetHour < 0 || offsetMinute < 0) {
    return std::nullopt;
  }
  WallTime w;
  // A "-" offset is west of UTC. For example, -05:30 gives -330 minutes.
  w.offsetMinutes = (sign == '-' ? -1 : 1) * (offsetHour * 60 + offsetMinute);
  const int64_t local = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second;
  // UTC is local time minus the offset. For example, 17:50:08 at +01:00 is stored as 16:50:08 UTC.
  w.epoch = local - w.offsetMinutes * 60;
  return w;
}

std::string WallClockText(const WallTime& start, double seconds, bool timeOnly) {
  // Whole seconds are added to the start's local time. The fraction is floored, so 9.9 s counts as
  // 9.
  const int64_t local = start.epoch + start.offsetMinutes * 60 + static_cast<int64_t>(std::floor(seconds));
  // Floor division keeps inDay within 0..86399 for times before 1970. For example, local -1 gives
  // days -1 and inDay 86399, which is 23:59:59.
  const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const int64_t inDay = local - days * 86400;
  char text[64];
  if (timeOnly) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                  static_cast<int>(inDay % 60));
    return text;
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  // The offset is printed as a sign followed by its absolute hours and minutes. For example, -90
  // minutes prints as -01:30.
  const int offset = start.offsetMinutes < 0 ? -start.offsetMinutes : start.offsetMinutes;
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", static_cast<long long>(y), m, d,
                static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60),
                start.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace servicelog
