#include "tests/random_operator_referee.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace random_operator {

// ---- Keys ------------------------------------------------------------------

bool IsJog(Command command) { return command == Command::LiftJog || command == Command::TurnStep; }

bool IsCycle(Command command) {
  return command == Command::TurnTest || command == Command::ShovelTest || command == Command::SwapTest;
}

std::string_view CommandName(Command command) {
  switch (command) {
    case Command::Beep: return "no command";
    case Command::LiftPair: return "lift move";
    case Command::LiftJog: return "lift jog";
    case Command::TurnStep: return "turn step";
    case Command::TurnSlot: return "cassette slot";
    case Command::TurnToggle: return "turn in/out";
    case Command::TurnTest: return "turn test";
    case Command::Shovel: return "shovel in/out";
    case Command::ShovelTest: return "shovel test";
    case Command::Swap: return "swap";
    case Command::SwapTest: return "swap test";
    case Command::Initialize: return "initialise";
    case Command::Reset: return "reset";
    case Command::Quit: return "quit";
  }
  return "?";
}

std::string Key::Label() const {
  if (literal) return name == " " ? "Space" : name;
  static const std::map<std::string, std::string> kNames = {
      {"S-Up", "Shift+Up"}, {"S-Down", "Shift+Down"}, {"Escape", "Esc"},
      {"C-c", "Ctrl+C"},    {"BSpace", "Backspace"},   {"Enter", "Enter"}};
  const auto found = kNames.find(name);
  return found != kNames.end() ? found->second : name;
}

namespace {

Key Literal(const char* text, Command command = Command::Beep) { return Key{text, true, command}; }
Key Named(const char* name, Command command = Command::Beep) { return Key{name, false, command}; }

}  // namespace

KeyDraw::KeyDraw(uint64_t seed, bool /*windows: the same keys on both systems*/) : random_(seed) {
  // Weights: the moves a technician makes most, every menu key now and then,
  // and a few keys without a command.
  menu_ = {
      {Literal("f", Command::LiftPair), 3},   {Literal("F", Command::LiftPair), 3},
      {Literal("b", Command::LiftPair), 3},   {Literal("B", Command::LiftPair), 3},
      {Literal("t", Command::LiftPair), 3},   {Literal("T", Command::LiftPair), 3},
      {Named("Up", Command::LiftJog), 3},     {Named("Down", Command::LiftJog), 3},
      {Named("S-Up", Command::LiftJog), 2},   {Named("S-Down", Command::LiftJog), 2},
      {Named("Left", Command::TurnStep), 3},  {Named("Right", Command::TurnStep), 3},
      {Literal("1", Command::TurnSlot), 2},   {Literal("2", Command::TurnSlot), 2},
      {Literal("n", Command::TurnToggle), 3}, {Literal("N", Command::TurnTest), 2},
      {Literal("s", Command::Shovel), 3},     {Literal("S", Command::ShovelTest), 2},
      {Literal("w", Command::Swap), 3},       {Literal("W", Command::SwapTest), 2},
      {Literal("I", Command::Initialize), 1}, {Literal("i", Command::Initialize), 1},
      {Literal("R", Command::Reset), 1},      {Literal("r", Command::Reset), 1},
      {Literal("A"), 1},                      {Literal("x"), 1},
      {Literal("3"), 1},                      {Literal("9"), 1},
      {Literal(" "), 1},                      {Named("Tab"), 1},
      {Named("Enter"), 1},                    {Named("F1"), 1},
      {Named("Home"), 1},                     {Named("BSpace"), 1},
  };
  // Ctrl+C is a key without a command, on Windows as on Linux.
  menu_.push_back({Named("C-c"), 1});
  for (const Weighted& w : menu_) total_ += w.weight;
  answers_ = {Literal("Y"), Literal("y"), Literal("N"), Literal("n"), Literal("x")};
  stops_ = {Named("Escape"), Literal(" "), Literal("q"), Literal("S"), Literal("7"), Named("Enter"), Named("Up")};
}

uint64_t KeyDraw::Below(uint64_t n) {
  // The bias of a plain remainder is far below what a run of keys can show.
  return random_() % n;
}

Action KeyDraw::Next() {
  Action action;
  auto pick = static_cast<int>(Below(static_cast<uint64_t>(total_)));
  for (const Weighted& w : menu_) {
    if (pick < w.weight) {
      action.key = w.key;
      break;
    }
    pick -= w.weight;
  }
  if (action.key.command == Command::Reset) action.answer = answers_[Below(answers_.size())];
  if (IsCycle(action.key.command)) {
    action.stop = stops_[Below(stops_.size())];
    action.stopAfterRequests = 1 + static_cast<int>(Below(60));
  }
  return action;
}

Key KeyDraw::QuitKey() { return Named("Escape", Command::Quit); }

// ---- Timing ----------------------------------------------------------------

std::vector<std::string> SimTiming::Options() const {
  auto n = [](long v) { return std::to_string(v); };
  return {"--lift-speed", n(liftSpeed), "--shovel-ms", n(shovelMs), "--turn-ms",   n(turnMs),
          "--turn-busy-ms", n(turnBusyMs), "--swap-ms", n(swapMs),  "--busy-ms",   n(busyMs),
          "--reset-ms",   n(resetMs),    "--line-rate", n(lineRate), "--scan-ms",  n(scanMs),
          "--levels",     n(levels),     "--zofs",    n(zOfs),      "--dzplc",     n(dzPlc),
          "--zpth",       n(zPth),       "--zxfer",   n(zXfer),     "--dzxfer",    n(dzXfer)};
}

uint16_t SimTiming::HighestTarget() const {
  const uint32_t top = (uint32_t{levels} - 1U) * zPth + zOfs;
  return static_cast<uint16_t>(std::min<uint32_t>(65535, std::max(top + dzPlc, uint32_t{zXfer} + dzXfer)));
}

namespace {

constexpr double kTickSeconds = 1.0 / 18.2065;

double Travel(int ms) { return ms / 1000.0; }

}  // namespace

double WaitSeconds(int units) {
  // k * 10 / 18 > n  <=>  k >= 1.8 * (n + 1)
  const int ticks = (18 * (units + 1) + 9) / 10;
  return ticks * kTickSeconds;
}

double WorstTransactionSeconds(const SimTiming& timing) {
  const double byte = timing.lineRate > 0 ? 11.0 / timing.lineRate : 0.0;
  // The longest frame ("WR DM123 63450" and CR) and the longest reply (a
  // timer's "1,00040,00040", CR LF and a byte added by a garble).
  const double line = (15 + 16) * byte + timing.scanMs / 1000.0;
  const double attempt = 0.055 + 0.020 + 0.025 + line;
  return 4 * attempt + 3 * 0.055 + 0.300;
}

double KeyBound::Seconds(const SimTiming& timing) const {
  return transactions * WorstTransactionSeconds(timing) + waits + travel + polls + allowance;
}

KeyBound BoundFor(Command command, const SimTiming& timing, uint16_t liftNow) {
  const double T = WorstTransactionSeconds(timing);
  KeyBound b;
  b.allowance = kLoadAllowance;
  // A poll ends one pass after the awaited state, or two when a reading met a
  // fault; a reading that lets the motion go on is confirmed by a second one.
  auto poll = [&](int travelMs, int waitUnits, int readsPerPass) {
    b.travel += Travel(travelMs);
    b.polls += 2 * (WaitSeconds(waitUnits) + readsPerPass * T);
  };
  // Two agreeing readings, and two more when a fault parted them.
  auto reading = [&] { b.transactions += 4; };
  // A jog's lift move may still be under way: readings repeat until it stops.
  const int jogTravelMs = 200 * 1000 / timing.liftSpeed + 1;
  // The display pass that follows every command.
  auto display = [&] {
    reading();
    b.travel += Travel(jogTravelMs);
  };
  switch (command) {
    case Command::Beep:
      break;
    case Command::Shovel:
    case Command::Swap:
      b.transactions += 2;
      break;
    case Command::ShovelTest:
    case Command::SwapTest:
      // From the stop key: the step under way and the one that sees the key.
      b.transactions += 2 * 3;
      b.waits += 2 * WaitSeconds(2);
      break;
    case Command::TurnToggle:
    case Command::TurnTest: {
      const int steps = command == Command::TurnTest ? 2 : 1;
      for (int step = 0; step < steps; ++step) {
        // Timer 13 until two agree, shovel in, timer 14 up to three times, turn, shovel out.
        b.transactions += 4 + 1 + 3 + 1 + 1;
        reading();  // the turn position
        b.waits += WaitSeconds(10) + WaitSeconds(3);
        poll(timing.shovelMs, 2, 2);
      }
      break;
    }
    case Command::TurnSlot:
      b.transactions += 4 + 1 + 1 + 1 + 1;  // timer 13 until two agree, shovel in, turn in, the command, shovel out
      reading();
      b.waits += WaitSeconds(10) + WaitSeconds(3);
      poll(timing.shovelMs, 2, 2);
      poll(timing.turnMs + timing.turnBusyMs, 2, 2);
      break;
    case Command::LiftPair: {
      for (int word = 0; word < 4; ++word) reading();  // base, lift, pitch, distance
      b.travel += Travel(jogTravelMs);
      b.transactions += 2;                          // timer 14 twice, at the partner position
      b.transactions += 4 + 4 + 1 + 1;              // timers 13 and 14 until two agree, shovel and turn in
      b.waits += 2 * WaitSeconds(10);
      poll(timing.shovelMs + timing.turnMs, 2, 4);  // until both are in, each read twice
      b.transactions += 1;                          // the target
      const uint16_t farthest = std::max(liftNow, timing.HighestTarget());
      poll(farthest * 1000 / timing.liftSpeed + 1, 3, 2);
      b.transactions += 2;  // turn and shovel out again
      b.waits += 2 * WaitSeconds(10);
      reading();  // the lift, shown where it arrived
      break;
    }
    case Command::LiftJog:
      reading();
      b.travel += Travel(jogTravelMs);
      b.transactions += 1;
      break;
    case Command::TurnStep:
      // The turn axis is busy for its busy time, or while the turn travels.
      poll(std::max(timing.turnBusyMs, timing.turnMs), 0, 2);
      b.transactions += 1;
      break;
    case Command::Initialize:
      b.transactions += 9;  // the activation, the five settings, relay 3003, the completion, the signature
      for (int ready = 0; ready < 3; ++ready) {
        b.waits += WaitSeconds(3) + WaitSeconds(2);
        poll(timing.busyMs, 2, 1);
        b.transactions += 1;  // the confirming read
      }
      break;
    case Command::Reset:
    case Command::Quit:
      // Answered Y: the reset, its wait of 2 and relay 1900; at the menu's
      // Esc the reset and CQ. Either way no display pass is owed more.
      b.transactions += 4 + 1 + 2;
      poll(timing.resetMs, 2, 1);
      b.waits += WaitSeconds(2);
      break;
  }
  if (command != Command::Quit) display();
  return b;
}

// ---- The trace -------------------------------------------------------------

bool TraceBook::Add(const std::string& line) {
  const std::optional<Record> record = ParseRecord(line);
  if (!record) {
    ++badLines_;
    return false;
  }
  const double t = NumberOf(*record, "t").value_or(0);
  const auto request = record->find("request");
  if (request != record->end() && request->second.kind == Value::Kind::Text) {
    Frame frame;
    frame.request = request->second.text;
    frame.t = t;
    frames_.push_back(std::move(frame));
    return true;
  }
  if (Has(*record, "reply")) {
    if (replied_ >= frames_.size()) {
      ++badLines_;
      return false;
    }
    Frame& frame = frames_[replied_++];
    frame.settled = true;
    const auto reply = record->find("reply");
    frame.delivered = reply->second.kind == Value::Kind::Text;
    frame.reply = frame.delivered ? reply->second.text : "";
    frame.faults = TextOf(*record, "fault");
    frame.replyT = t;
    // A reply made but not delivered was carried out too; an error answer
    // and a silence were not, nor a request dropped unanswered.
    frame.carriedOut = (frame.delivered || Has(*record, "undelivered")) && frame.faults.find("error") == std::string::npos;
    bool silent = false;
    std::istringstream names(frame.faults);
    for (std::string name; std::getline(names, name, '+');) {
      if (name.empty()) continue;
      ++injected_[name];
      silent = silent || name == "silence";
    }
    if (silent && !lastSilent_) ++silences_;
    lastSilent_ = silent;
    return true;
  }
  const std::string event = TextOf(*record, "event");
  const std::string detail = TextOf(*record, "detail");
  if (event == "collision") {
    collisions_.push_back({t, detail, replied_});
    return true;
  }
  if (event == "lift") {
    unsigned from = 0, to = 0;
    if (std::sscanf(detail.c_str(), "lift from %u to %u", &from, &to) == 2) {
      lifts_.push_back({t, static_cast<uint16_t>(from), static_cast<uint16_t>(to), replied_});
    }
    return true;
  }
  return !event.empty();
}

// ---- The service log -------------------------------------------------------

bool LogBook::Add(const std::string& line) {
  ++lines_;
  const std::optional<Record> record = ParseRecord(line);
  if (!record) {
    if (badLines_++ == 0) firstBad_ = line;
    return false;
  }
  const std::string event = TextOf(*record, "event");
  if (event.empty() && Has(*record, "request")) {
    Transaction t;
    t.request = TextOf(*record, "request");
    t.reply = TextOf(*record, "reply");
    t.attempts = static_cast<int>(NumberOf(*record, "attempts").value_or(1));
    t.firstFrame = frames_;
    t.key = static_cast<long>(keys_.size()) - 1;
    frames_ += static_cast<std::size_t>(std::max(t.attempts, 0));
    retries_ += std::max(t.attempts - 1, 0);
    transactions_.push_back(std::move(t));
  } else if (event == "requests") {
    counted_ += static_cast<long>(NumberOf(*record, "count").value_or(0));
  } else if (event == "key") {
    keys_.push_back({TextOf(*record, "key"), TextOf(*record, "command"), frames_});
  } else if (event == "fault") {
    const std::string detail = TextOf(*record, "detail");
    ++faults_[detail];
    if (detail == "no answer" && !transactions_.empty() && transactions_.back().request == TextOf(*record, "request")) {
      ++transactions_.back().unanswered;
    }
  } else if (event == "end") {
    ends_.push_back(*record);
  }
  return true;
}

long LogBook::KeyOfFrame(std::size_t frame) const {
  const auto after = std::upper_bound(transactions_.begin(), transactions_.end(), frame,
                                      [](std::size_t f, const Transaction& t) { return f < t.firstFrame; });
  if (after == transactions_.begin()) return -1;
  const Transaction& t = *std::prev(after);
  return frame < t.firstFrame + static_cast<std::size_t>(t.attempts) ? t.key : -1;
}

// ---- The checks ------------------------------------------------------------

namespace {

// How many frames back a late reply may come from: beyond the late-reply
// guard a reply can be taken for a later request's answer, which stays a
// reply the controller sent.
constexpr std::size_t kLateWindow = 8;

std::string Printable(const std::string& text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", unsigned{byte});
      shown += escape;
    }
  }
  return shown;
}

}  // namespace

std::optional<std::string> FrameCheck::Disagreement(const TraceBook& trace, const LogBook& log, bool complete) {
  const std::vector<Frame>& frames = trace.Frames();
  if (log.Counted() > 0) {
    // Past its size limit the log counts answered requests: only the sums can agree.
    // A counted request was answered at its first attempt.
    const std::size_t accounted = log.Frames() + static_cast<std::size_t>(log.Counted());
    if (complete && accounted != frames.size() - first_) {
      return "the log accounts for " + std::to_string(accounted) + " requests, the trace holds " +
             std::to_string(frames.size() - first_);
    }
    return std::nullopt;
  }
  const std::vector<Transaction>& sent = log.Transactions();
  std::size_t lost = 0;
  for (const Placement& p : placed_) lost += p.lost;
  for (; transaction_ < sent.size(); ++transaction_) {
    const Transaction& t = sent[transaction_];
    const std::size_t attempts = static_cast<std::size_t>(std::max(t.attempts, 0));
    // The trace's frames of this request from here, up to the log's attempts.
    auto run = [&] {
      std::size_t k = 0;
      while (k < attempts && frame_ + k < frames.size() && frames[frame_ + k].request == t.request) ++k;
      return k;
    };
    std::size_t k = run();
    // A transaction is judged once the trace says what became of all its frames.
    if (k < attempts && frame_ + k == frames.size() && !complete) break;
    if (k > 0 && !frames[frame_ + k - 1].settled) break;
    // Fewer frames than attempts: the missing ones must be attempts that got
    // no answer. The same request just before may have taken one of them.
    while (attempts - k > static_cast<std::size_t>(t.unanswered) && transaction_ > 0) {
      Placement& before = placed_[transaction_ - 1];
      const Transaction& previous = sent[transaction_ - 1];
      if (previous.request != t.request || before.count == 0 || before.first + before.count != frame_ ||
          before.lost >= static_cast<std::size_t>(previous.unanswered)) {
        break;
      }
      --before.count;
      ++before.lost;
      ++lost;
      --frame_;
      k = run();
    }
    if (attempts - k > static_cast<std::size_t>(t.unanswered)) {
      if (frame_ + k == frames.size()) {
        return "the trace ends before the log's \"" + t.request + "\" (attempt " + std::to_string(k + 1) + ")";
      }
      return "request " + std::to_string(frame_ + k + 1) + " of the trace is \"" + frames[frame_ + k].request +
             "\", the log's is \"" + t.request + "\" (attempt " + std::to_string(k + 1) + ")";
    }
    if (placed_.size() == transaction_) placed_.push_back({});
    placed_[transaction_] = {frame_, k, attempts - k};
    // The answer the log gives is one the controller sent: to one of these
    // frames, or late to one shortly before. A garbled reply may read as anything.
    if (!t.reply.empty()) {
      bool sentSo = false;
      for (std::size_t f = frame_ > first_ + kLateWindow ? frame_ - kLateWindow : first_; f < frame_ + k; ++f) {
        sentSo = sentSo || (frames[f].delivered && frames[f].reply == t.reply) ||
                 frames[f].faults.find("garbled") != std::string::npos;
      }
      if (!sentSo) {
        return "the log's answer to \"" + t.request + "\" (request " + std::to_string(frame_ + 1) + ") is \"" +
               Printable(t.reply) + "\", which the controller never sent";
      }
    }
    lost += attempts - k;
    frame_ += k;
  }
  if (complete && log.Frames() - lost != frames.size() - first_) {
    return "the log names " + std::to_string(log.Frames()) + " requests" +
           (lost > 0 ? " (" + std::to_string(lost) + " of them never read)" : std::string()) + ", the trace holds " +
           std::to_string(frames.size() - first_);
  }
  return std::nullopt;
}

std::optional<FrameCheck::Placement> FrameCheck::TraceFramesOf(std::size_t transaction) const {
  if (transaction >= placed_.size()) return std::nullopt;
  return placed_[transaction];
}

std::size_t FrameCheck::LogFrameOf(std::size_t traceFrame, const LogBook& log) const {
  // The last transaction placed at or before the frame; past its frames the
  // count goes on from the end of its attempts.
  const auto after = std::upper_bound(placed_.begin(), placed_.end(), traceFrame,
                                      [](std::size_t f, const Placement& p) { return f < p.first; });
  if (after == placed_.begin()) return traceFrame - std::min(traceFrame, first_);
  const auto index = static_cast<std::size_t>(std::prev(after) - placed_.begin());
  const Placement& p = placed_[index];
  const Transaction& t = log.Transactions()[index];
  if (traceFrame < p.first + p.count) return t.firstFrame + (traceFrame - p.first);
  return t.firstFrame + static_cast<std::size_t>(std::max(t.attempts, 0)) + (traceFrame - p.first - p.count);
}

namespace {

/// The write that moves the carousel for a key of this command: a turn step,
/// a lift target; empty for a command the check leaves alone.
std::string_view MotionOf(Command command) {
  switch (command) {
    case Command::TurnStep: return "WR DM50 5";
    case Command::LiftPair:
    case Command::LiftJog: return "WR DM6 ";
    default: return {};
  }
}

bool IsAnswer(const std::string& reply) { return !reply.empty() && reply[0] != 'E'; }

/// The program's window for a write's late answer closes 130 ms after its
/// request: an answer whose first byte left later may be taken for none.
constexpr double kLateWindowEdge = 0.125;

}  // namespace

std::optional<std::string> MotionCheck::Disagreement(const TraceBook& trace, const LogBook& log,
                                                     const FrameCheck& placed, const std::vector<Command>& pressed,
                                                     const SimTiming& timing, bool complete) {
  // Past its size limit the log counts requests instead of naming them.
  if (log.Counted() > 0) return std::nullopt;
  const std::vector<Frame>& frames = trace.Frames();
  const std::vector<Transaction>& sent = log.Transactions();
  const double byte = timing.lineRate > 0 ? 11.0 / timing.lineRate : 0.0;
  const std::size_t judged = complete ? log.Keys().size() : (log.Keys().empty() ? 0 : log.Keys().size() - 1);
  for (; key_ < judged && key_ < pressed.size(); ++key_) {
    while (transaction_ < sent.size() && sent[transaction_].key < static_cast<long>(key_)) ++transaction_;
    const std::string_view motion = MotionOf(pressed[key_]);
    long answered = 0, moved = 0;
    bool lostUnseen = false, doubledUnseen = false;
    std::size_t t = transaction_;
    for (; t < sent.size() && sent[t].key == static_cast<long>(key_); ++t) {
      if (motion.empty() || sent[t].request.rfind(motion, 0) != 0) continue;
      const std::optional<FrameCheck::Placement> where = placed.TraceFramesOf(t);
      if (!where) return std::nullopt;  // judged later
      const std::size_t from = where->first;
      const std::size_t to = from + where->count;
      if (to > frames.size() || (to > from && !frames[to - 1].settled)) return std::nullopt;
      if (IsAnswer(sent[t].reply)) ++answered;
      long carried = 0;
      for (std::size_t f = from; f < to; ++f) {
        const Frame& frame = frames[f];
        if (frame.faults.find("error") != std::string::npos && frame.faults.find("garbled") != std::string::npos) {
          lostUnseen = true;  // an error answer that no longer read as one
        }
        if (!frame.carriedOut) continue;
        if (++carried == 1) {
          const double firstByte = frame.replyT - static_cast<double>(frame.reply.size() + 2) * byte;
          doubledUnseen = (frame.delivered && !frame.reply.empty() && frame.reply[0] == 'E') ||
                          (frame.faults.find("late") != std::string::npos && firstByte - frame.t >= kLateWindowEdge);
        }
      }
      moved += carried;
    }
    if (motion.empty()) continue;
    ++tally_.keys;
    tally_.motions += moved;
    const std::string key = "menu key " + std::to_string(key_ + 1) + " (" + log.Keys()[key_].key + ", a " +
                            std::string(CommandName(pressed[key_])) + ")";
    if (answered > 1) return key + " wrote its motion " + std::to_string(answered) + " times";
    if (moved == answered) continue;
    if ((moved > answered && doubledUnseen) || (moved < answered && lostUnseen)) {
      ++tally_.excused;
      continue;
    }
    return key + " moved the carousel " + std::to_string(moved) + " times; the program carried it out " +
           std::to_string(answered) + " times";
  }
  return std::nullopt;
}

namespace {

double ArrivalOf(const LiftMove& move, const SimTiming& timing) {
  const int distance = std::abs(int{move.to} - int{move.from});
  const long ms = (static_cast<long>(distance) * 1000 + timing.liftSpeed - 1) / timing.liftSpeed;
  return move.t + static_cast<double>(ms) / 1000.0;
}

bool IsJogKey(long key, const std::vector<Command>& pressed) {
  return key >= 0 && static_cast<std::size_t>(key) < pressed.size() && IsJog(pressed[static_cast<std::size_t>(key)]);
}

std::string KeyText(long key, const LogBook& log, const std::vector<Command>& pressed) {
  if (key < 0) return "the start-up";
  std::string text = "menu key " + std::to_string(key + 1);
  if (static_cast<std::size_t>(key) < log.Keys().size()) text += " (" + log.Keys()[static_cast<std::size_t>(key)].key + ")";
  if (static_cast<std::size_t>(key) < pressed.size()) {
    text += ", a " + std::string(CommandName(pressed[static_cast<std::size_t>(key)]));
  }
  return text;
}

}  // namespace

Attribution Attribute(const Collision& collision, const TraceBook& trace, const LogBook& log,
                      const std::vector<Command>& pressed, const SimTiming& timing, const FrameCheck& placed) {
  const std::vector<Frame>& frames = trace.Frames();
  const std::string request = collision.frame < frames.size() ? frames[collision.frame].request : "?";
  auto keyOf = [&](std::size_t frame) {
    return frame < placed.FirstFrame() ? -1L : log.KeyOfFrame(placed.LogFrameOf(frame, log));
  };
  const long key = keyOf(collision.frame);
  if (IsJogKey(key, pressed)) return {Cause::Jog, "\"" + request + "\" of " + KeyText(key, log, pressed)};
  // Something that must not happen while the lift travels, done while a
  // jog's lift move was still under way: the jog left it moving.
  const bool liftUnderWay = collision.detail.find("during a lift move") != std::string::npos ||
                            collision.detail.find("while the lift moves") != std::string::npos;
  if (liftUnderWay) {
    const std::vector<LiftMove>& moves = trace.LiftMoves();
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
      if (move->frame >= collision.frame) continue;
      const long mover = keyOf(move->frame);
      if (collision.t <= ArrivalOf(*move, timing) + 0.002 && IsJogKey(mover, pressed)) {
        return {Cause::Jog, "\"" + request + "\" during the lift move of " + KeyText(mover, log, pressed)};
      }
      break;  // only the latest move can still be under way
    }
  }
  return {Cause::Other, "\"" + request + "\" (request " + std::to_string(collision.frame + 1) + ") of " +
                            KeyText(key, log, pressed)};
}

std::optional<uint16_t> LiftFieldAtRest(const TraceBook& trace, const SimTiming& timing, uint16_t liftStart) {
  const std::vector<Frame>& frames = trace.Frames();
  if (frames.size() < 2) return std::nullopt;
  const Frame& first = frames[frames.size() - 2];
  const Frame& second = frames.back();
  for (const Frame* f : {&first, &second}) {
    if (f->request != "RD DM6" || !f->settled || !f->delivered || !f->faults.empty()) return std::nullopt;
  }
  if (first.reply != second.reply) return std::nullopt;
  const std::vector<LiftMove>& moves = trace.LiftMoves();
  if (moves.empty()) return liftStart;
  // The event is written after the move began: its arrival comes no earlier
  // than the one computed from it.
  if (first.t < ArrivalOf(moves.back(), timing)) return std::nullopt;
  return moves.back().to;
}

std::optional<long> LiftField(const std::vector<std::string>& screen) {
  for (const std::string& row : screen) {
    if (row.find("Actual Lift Position") == std::string::npos) continue;
    // Columns count characters; the row may hold multi-byte glyphs further on.
    std::string field;
    int column = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
      if (column >= 30 && column <= 34) field += row[i];
    }
    const std::size_t digits = field.find_first_not_of(' ');
    if (digits == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(field.c_str() + digits, &end, 10);
    if (end == field.c_str() + digits || std::string_view(end).find_first_not_of(' ') != std::string_view::npos) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

namespace {

/// The digits that end at `last` in `line`, or nothing.
std::optional<long> NumberEndingAt(const std::string& line, std::size_t last) {
  if (last >= line.size() || line[last] < '0' || line[last] > '9') return std::nullopt;
  std::size_t first = last;
  while (first > 0 && line[first - 1] >= '0' && line[first - 1] <= '9') --first;
  if (first > 0 && line[first - 1] != ' ' && line[first - 1] != '(') return std::nullopt;
  return std::stol(line.substr(first, last - first + 1));
}

}  // namespace

ReportCounts ReadReport(const std::string& report, const std::vector<std::string>& faultNames) {
  ReportCounts counts;
  std::istringstream lines(report);
  // A table of commands with a "Requests" column, its numbers set flush right.
  std::size_t requestsColumnEnd = std::string::npos;
  for (std::string line; std::getline(lines, line);) {
    if (requestsColumnEnd != std::string::npos) {
      // A row begins with its time; the row that ends the session has no count.
      const std::size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos && line[first] >= '0' && line[first] <= '9') {
        counts.requests += NumberEndingAt(line, requestsColumnEnd).value_or(0);
        continue;
      }
      requestsColumnEnd = std::string::npos;
    }
    if (const std::size_t at = line.find(" Requests"); at != std::string::npos && line.find(" Command") != std::string::npos) {
      requestsColumnEnd = at + 8;
      continue;
    }
    // "done, 14 requests", "At the menu    78 requests for the live values"
    for (std::size_t at = line.find(" request"); at != std::string::npos; at = line.find(" request", at + 1)) {
      const std::size_t after = at + 8;
      if (after < line.size() && line[after] != 's' && line[after] != ',' && line[after] != ' ') continue;
      if (at > 0) counts.requests += NumberEndingAt(line, at - 1).value_or(0);
    }
    for (const std::string& name : faultNames) {
      // "  garbled reply         4", a row of a list of faults
      const std::size_t at = line.find_first_not_of(' ');
      if (at != std::string::npos && at > 0 && line.compare(at, name.size(), name) == 0) {
        const std::string rest = line.substr(at + name.size());
        const std::size_t digits = rest.find_first_not_of(' ');
        if (digits != 0 && digits != std::string::npos) {
          char* end = nullptr;
          const long value = std::strtol(rest.c_str() + digits, &end, 10);
          if (end != rest.c_str() + digits && *end == '\0') counts.faults[name] = value;
        }
      }
      // "23 faults (9 no answer, 7 error answer, 2 garbled reply)"
      for (std::size_t found = line.find(" " + name); found != std::string::npos;
           found = line.find(" " + name, found + 1)) {
        const std::size_t after = found + 1 + name.size();
        if (after < line.size() && line[after] != ',' && line[after] != ')') continue;
        if (found > 0) {
          if (const std::optional<long> value = NumberEndingAt(line, found - 1)) counts.faults[name] = *value;
        }
      }
    }
  }
  return counts;
}

std::optional<std::string> ReportDisagrees(const ReportCounts& report, const LogBook& log) {
  const long logged = static_cast<long>(log.Transactions().size()) + log.Counted();
  if (report.requests != logged) {
    return "the report counts " + std::to_string(report.requests) + " requests, the log holds " +
           std::to_string(logged);
  }
  for (const auto& [name, count] : log.Faults()) {
    const auto shown = report.faults.find(name);
    if (shown == report.faults.end()) return "the report does not list the fault \"" + name + "\"";
    if (shown->second != count) {
      return "the report counts " + std::to_string(shown->second) + " \"" + name + "\", the log holds " +
             std::to_string(count);
    }
  }
  return std::nullopt;
}

}  // namespace random_operator
