#include "servicelog/service_log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>
#include <utility>

#include "servicelog/chain.h"
#include "servicelog/key_format.h"
#include "servicelog/log_sequence.h"
#include "servicelog/signing_key.h"

namespace servicelog {

namespace {

/// What a check's file name carries after its port.
constexpr std::string_view kCheckSuffix = "-check";

std::string_view TestName(carousel::TestKind test) {
  switch (test) {
    case carousel::TestKind::Shovel: return "shovel";
    case carousel::TestKind::Turn: return "turn";
    case carousel::TestKind::Swap: return "swap";
  }
  return "test";
}

std::string_view TestCommand(carousel::TestKind test) {
  switch (test) {
    case carousel::TestKind::Shovel: return "Shovel Test";
    case carousel::TestKind::Turn: return "Turn Test";
    case carousel::TestKind::Swap: return "Swap Test";
  }
  return "Test";
}

/// A value no one can guess, for the chain's first link.
std::string Seed() {
  std::array<uint8_t, 32> seed{};
  if (!RandomBytes(seed.data(), seed.size())) {
    // No random source: the clock still makes the seed unique to this log.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count() ^
                     std::chrono::system_clock::now().time_since_epoch().count();
    seed = Sha256::Of(std::to_string(now));
  }
  return HexOf(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
}

/// Where a log's name puts it among the others: its start stamp, its number
/// within that second ("-2" for the second log), and whether it is a check's;
/// none for a name in no log's form.
struct NameOrder {
  std::string stamp;
  int k = 1;
  bool check = false;
};

std::optional<NameOrder> LogNameOrder(std::string_view name) {
  // 2026-12-12T17-50-08, then "-COM<n>" once the port is known, "-check" for
  // a check, then "-<k>" for the k-th log of the same second and name.
  constexpr std::string_view kStampForm = "dddd-dd-ddTdd-dd-dd";
  constexpr std::string_view kSuffix = ".jsonl";
  if (name.size() < kStampForm.size() + kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kStampForm.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kStampForm[i] == 'd' ? !digit : name[i] != kStampForm[i]) return std::nullopt;
  }
  std::string_view rest = name.substr(kStampForm.size(), name.size() - kStampForm.size() - kSuffix.size());
  const auto number = [](std::string_view& text) -> std::optional<int> {
    std::size_t digits = 0;
    while (digits < text.size() && digits < 6 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || text[0] == '0') return std::nullopt;
    const int value = std::stoi(std::string(text.substr(0, digits)));
    text.remove_prefix(digits);
    return value;
  };
  NameOrder order{std::string(name.substr(0, kStampForm.size()))};
  if (rest.substr(0, 4) == "-COM") {
    rest.remove_prefix(4);
    if (!number(rest)) return std::nullopt;
  }
  if (rest.substr(0, kCheckSuffix.size()) == kCheckSuffix) {
    rest.remove_prefix(kCheckSuffix.size());
    order.check = true;
  }
  if (!rest.empty()) {
    if (rest[0] != '-') return std::nullopt;
    rest.remove_prefix(1);
    const std::optional<int> n = number(rest);
    if (!n || *n < 2) return std::nullopt;
    order.k = *n;
  }
  if (!rest.empty()) return std::nullopt;
  return order;
}

bool Answered(std::string_view reply) { return !reply.empty() && reply[0] != 'E'; }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> LogNamesNewestFirst(const std::vector<std::string>& names, bool checks) {
  std::vector<std::pair<NameOrder, std::string>> logs;
  for (const std::string& name : names) {
    if (const std::optional<NameOrder> order = LogNameOrder(name); order && (checks || !order->check)) {
      logs.emplace_back(*order, name);
    }
  }
  // Byte order would put "...-08-2.jsonl" before "...-08.jsonl": the number decides.
  std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.stamp, a.first.k, a.second) > std::tie(b.first.stamp, b.first.k, b.second);
  });
  std::vector<std::string> newestFirst;
  for (auto& log : logs) newestFirst.push_back(std::move(log.second));
  return newestFirst;
}

std::string NewestLogName(const std::vector<std::string>& names) {
  const std::vector<std::string> logs = LogNamesNewestFirst(names);
  return logs.empty() ? std::string() : logs.front();
}

ServiceLog::ServiceLog(LogSettings settings) : settings_(std::move(settings)) {
  if (!settings_.seconds) {
    const auto start = std::chrono::steady_clock::now();
    settings_.seconds = [start] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
  }
  if (!settings_.create) settings_.create = CreatePrivateFile;
  if (!settings_.write) settings_.write = WriteWhole;
  if (!settings_.reserve) settings_.reserve = ReserveSpace;
  if (settings_.folder.empty()) {
    problem_ = "no service log: no folder for it (set CAROUSEL_LOG_DIR)";
    return;
  }
  // A way that someone else can change lets them swap the folder, or plant a
  // link where the log is made: judged before the folder is made, and again
  // after, in case it was made by someone else in between.
  const auto unsafe = [this] {
    const std::string why = WhyNotWriteLogsIn(settings_.folder);
    if (!why.empty()) problem_ = "no service log: will not write into the log folder " + settings_.folder + ": " + why;
    return !why.empty();
  };
  if (unsafe()) return;
  if (const int error = MakeFolders(settings_.folder); error != 0) {
    Fail("cannot make the service log folder " + settings_.folder, error);
    return;
  }
  if (unsafe()) return;
  // Without SHA-256 the log is still written, as one without a chain.
  chained_ = Sha256().Ok();
  // The log before this one, before this one's file is there.
  const PreviousLog previous = chained_ ? PreviousLogOf(settings_.folder) : PreviousLog{};
  const std::string kind(settings_.kind == RunKind::Check ? kCheckSuffix : "");
  const std::string base = JoinPath(settings_.folder, settings_.start.stamp + kind);
  int error = 0;
  for (int n = 1; n <= 100; ++n) {
    path_ = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".jsonl";
    error = settings_.create(path_, fd_);
    if (error != EEXIST) break;
  }
  if (error != 0) {
    Fail("cannot create the service log " + path_, error);
    path_.clear();
    return;
  }
  JsonLine start = Event("start", "carousel-service " + settings_.version);
  start.Text("version", settings_.version)
      .Text("time", settings_.start.iso)
      .Text("user", settings_.user, Encoding::Utf8)
      .Text("host", settings_.host, Encoding::Utf8);
  if (!settings_.ticket.empty()) start.Text("ticket", settings_.ticket, Encoding::Utf8);
  if (!settings_.site.empty()) start.Text("site", settings_.site, Encoding::Utf8);
  start.Text("kind", settings_.kind == RunKind::Check ? "check" : "session")
      .Text("format", kLogFormat)
      .Number("formatVersion", kLogFormatVersion);
  if (chained_) {
    if (settings_.key) {
      start.Text("key", Fingerprint(settings_.key->point)).Text("signature", kSignatureAlgorithm);
    } else {
      start.Text("unsigned", settings_.unsignedWhy.empty() ? "no signing key" : settings_.unsignedWhy, Encoding::Utf8);
    }
    start.Text(kPreviousLogField, previous.file, Encoding::Utf8);
    if (!previous.problem.empty()) {
      start.Text(kPreviousProblemField, previous.problem, Encoding::Utf8);
    } else if (!previous.file.empty()) {
      start.Text(kPreviousFirstField, previous.firstHash).Text(kPreviousHashField, previous.lastHash);
      if (previous.lastNumber) start.Number(kPreviousLineField, *previous.lastNumber);
    }
    const std::string seed = Seed();
    start.Text(kSeedField, seed);
    lastHash_ = HexOf(Sha256::Of(*BytesOfHex(seed)));
  }
  Write(start);
}

ServiceLog::~ServiceLog() {
  // The space reserved ahead goes back to the disk.
  if (fd_ >= 0) CutBack(fd_, bytes_);
  CloseFile(fd_);
}

double ServiceLog::Now() const { return settings_.seconds(); }

JsonLine ServiceLog::Event(std::string_view event, std::string_view detail) const {
  JsonLine line;
  line.Seconds("t", Now()).Text("event", event).Text("detail", detail);
  return line;
}

void ServiceLog::Fail(const std::string& what, int error) {
  if (problem_.empty()) problem_ = "no service log: " + what + ": " + ErrorText(error);
  const bool empty = fd_ >= 0 && bytes_ == 0;
  if (fd_ >= 0) CutBack(fd_, bytes_);
  CloseFile(fd_);
  fd_ = -1;
  // A file without even its start line is no log: it would only stand in
  // for the newest one.
  if (empty && RemoveFile(path_) == 0) path_.clear();
}

int ServiceLog::Reserve(uint64_t need) {
  for (uint64_t step = kReserveStep;; step /= 2) {
    const uint64_t end = std::max(need, bytes_ + step);
    const int error = settings_.reserve(fd_, end);
    if (error == 0) {
      reserved_ = end;
      return 0;
    }
    if (!IsDiskFull(error) || end == need) return error;
  }
}

bool ServiceLog::Emit(const JsonLine& line, bool closing) {
  if (fd_ < 0 || sealed_) return false;
  JsonLine chained = line;
  if (chained_) chained.Number(kLineNumberField, lineNumber_).Text(kPreviousField, lastHash_);
  const std::string text = chained.Done();
  // Every ordinary line leaves the closing room reserved behind it.
  if (!closing && reserving_ && bytes_ + text.size() + kClosingRoom > reserved_) {
    const int error = Reserve(bytes_ + text.size() + kClosingRoom);
    if (error != 0 && IsDiskFull(error)) {
      // The start line goes in whatever room is left: a file without it is no log.
      const bool started = bytes_ == 0 && Emit(line, true);
      if (fd_ >= 0) Full(error);
      return started;
    }
    if (error != 0) reserving_ = false;  // this file system cannot reserve: a failed line is cut back
  }
  if (const int error = settings_.write(fd_, text); error != 0) {
    // Nothing of a line that is not whole stays in the file.
    CutBack(fd_, bytes_);
    if (!closing && IsDiskFull(error)) Full(error);
    else Fail("cannot write the service log " + path_, error);
    return false;
  }
  bytes_ += text.size();
  if (chained_) {
    lastHash_ = HexOf(Sha256::Of(std::string_view(text).substr(0, text.size() - 1)));
    ++lineNumber_;
  }
  return true;
}

void ServiceLog::Full(int error) {
  if (problem_.empty()) problem_ = "no service log: cannot write the service log " + path_ + ": " + ErrorText(error);
  full_ = true;
  Emit(Event("log full", "the log could not be written further: " + ErrorText(error)), true);
}

void ServiceLog::Write(const JsonLine& line) {
  if (fd_ < 0 || full_) return;
  if (!Emit(line, false)) return;
  if (!counting_ && bytes_ >= settings_.sizeLimit) {
    counting_ = true;
    Emit(Event("log size",
               "past " + std::to_string(settings_.sizeLimit) + " bytes: answered requests are counted per minute"),
         false);
  }
}

void ServiceLog::NoticeAnswered(bool accepted) {
  noticeRefused_ = !accepted;
  Write(Event("notice", accepted ? "accepted" : "refused"));
}

void ServiceLog::PortChosen(int port, std::string_view device) {
  if (fd_ >= 0) {
    // The file carries the port in its name from now on.
    const std::string base = JoinPath(settings_.folder, settings_.start.stamp + "-COM" + std::to_string(port) +
                                                            std::string(settings_.kind == RunKind::Check ? kCheckSuffix : ""));
    for (int n = 1; n <= 100; ++n) {
      const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".jsonl";
      const int error = RenameNoReplace(path_, name);
      if (error == 0) {
        // A problem already found names the file as it is called from now on.
        if (const std::size_t at = problem_.find(path_); at != std::string::npos) problem_.replace(at, path_.size(), name);
        path_ = name;
      }
      if (error != EEXIST) break;
    }
  }
  JsonLine line;
  line.Seconds("t", Now())
      .Text("event", "port")
      .Text("detail", "COM" + std::to_string(port) + " " + std::string(device), Encoding::Utf8)
      .Number("port", port)
      .Text("device", device, Encoding::Utf8);
  Write(line);
}

void ServiceLog::PortInvalid() {
  portInvalid_ = true;
  Write(Event("port", "invalid numeric input"));
}

void ServiceLog::OperatorNamed(std::string_view name) {
  // As typed: the bytes of a UTF-8 terminal under another locale stay UTF-8.
  JsonLine line;
  line.Seconds("t", Now()).Text("event", "operator").Text("detail", name, Encoding::Typed);
  Write(line);
}

void ServiceLog::ComportOpened(int status) {
  Write(Event("open comport", std::to_string(status)).Number("status", status));
}

void ServiceLog::LinkResult(bool up) {
  linkDown_ = !up;
  Write(Event("link", up ? "up" : "down").Flag("up", up));
}

void ServiceLog::ConfigurationWord(std::string_view label, std::optional<uint16_t> value) {
  const std::string_view word = TrimRight(label);
  const bool read = value.has_value();
  // The screen lists a word that could not be read as 0: so does the log.
  Write(Event("configuration", std::string(word) + " " + std::to_string(value.value_or(0)) + (read ? "" : " (not read)"))
            .Text("word", word)
            .Number("value", value.value_or(0))
            .Flag("read", read));
}

void ServiceLog::MenuKey(std::string_view key, std::string_view command) {
  cycles_ = 0;
  Write(Event("key", command.empty() ? std::string(key) : std::string(key) + " " + std::string(command))
            .Text("key", key)
            .Text("command", command));
  if (key == "Esc") {
    Write(Event("esc", "at the menu: ends the session"));
    doing_ = "the exit";
    return;
  }
  doing_ = command.empty() ? "the menu" : std::string(command);
}

void ServiceLog::CommandDone() {
  Write(Event("done", doing_));
  doing_ = "the menu";
}

void ServiceLog::EscPressed() { Write(Event("esc", "interrupted " + doing_)); }

void ServiceLog::ExitSteps() {
  doing_ = "the exit steps";
  Write(Event("exit steps", "reset and CQ"));
}

void ServiceLog::LineLost(std::chrono::system_clock::time_point at) {
  // "t" is when the session heard of it; "time" is the moment the line found it.
  Write(Event("line lost", "the line to the controller was lost")
            .Text("time", ToLocalTime(std::chrono::system_clock::to_time_t(at)).iso));
}

void ServiceLog::TransactionDone(const hostlink::Transaction& t) {
  const double now = Now();
  if (counting_ && t.faults.empty() && Answered(t.reply)) {
    const auto minute = static_cast<int64_t>(std::floor(now / 60.0));
    if (minute != countMinute_) WriteCount();
    countMinute_ = minute;
    ++count_;
    return;
  }
  JsonLine request;
  request.Seconds("t", now)
      .Text("request", t.request)
      .Text("reply", t.reply)
      .Number("attempts", t.attempts)
      .Number("ms", t.milliseconds);
  Write(request);
  for (const hostlink::AttemptFault& f : t.faults) {
    Write(Event("fault", hostlink::FaultName(f.fault)).Text("request", t.request).Number("attempt", f.attempt));
  }
}

void ServiceLog::WriteCount() {
  if (count_ == 0) return;
  Write(Event("requests", std::to_string(count_) + " answered in minute " + std::to_string(countMinute_))
            .Number("minute", countMinute_)
            .Number("count", count_));
  count_ = 0;
}

void ServiceLog::End(bool signalled, bool inputEnded, int status, std::string_view signal) {
  std::string_view reason = "Esc";
  if (signalled) {
    reason = "signal";
  } else if (inputEnded) {
    reason = "end of input";
  } else if (noticeRefused_) {
    reason = "notice refused";
  } else if (portInvalid_) {
    reason = "invalid port number";
  } else if (linkDown_) {
    reason = "no link";  // the menu is shown once and the session ends by itself
  }
  End(reason, status, signal);
}

void ServiceLog::End(std::string_view reason, int status, std::string_view signal) {
  WriteCount();
  JsonLine end = Event("end", reason).Text("reason", reason).Number("status", status);
  if (!signal.empty()) end.Text("signal", signal);
  // After a full disk the end line still goes into the room kept for it.
  if (full_) Emit(end, true);
  else Write(end);
  // The seal holds the end line's hash: the end is covered like every line,
  // and its signature covers the whole chain.
  if (chained_ && !sealed_) {
    JsonLine seal = Event("seal", "the chain ends here");
    const std::string signature = settings_.key ? SignSeal(*settings_.key, lastHash_) : std::string();
    if (!signature.empty()) seal.Text("signature", signature);
    else if (settings_.key) seal.Text("unsigned", "the cryptographic library could not sign");
    Emit(seal, true);
  }
  sealed_ = true;
}

std::string ServiceLog::SignatureNote() const {
  if (path_.empty() || !chained_) return {};
  if (!settings_.key) {
    return "the service log " + path_ + " is not signed: " +
           (settings_.unsignedWhy.empty() ? std::string("no signing key") : settings_.unsignedWhy);
  }
  return settings_.keyNote;
}

void ServiceLog::MenuShown() { Write(Event("menu", "shown")); }

void ServiceLog::ResetAnswered(bool confirmed) {
  Write(Event("reset", confirmed ? "confirmed" : "declined").Flag("confirmed", confirmed));
}

void ServiceLog::ReadingsShown(uint16_t lift, uint16_t turn, uint16_t shovel) {
  const std::array<uint16_t, 3> now{lift, turn, shovel};
  if (readings_ == now) return;  // only what changed on the screen
  readings_ = now;
  const std::string_view shovelText = shovel == 0 ? "in" : "out";
  Write(Event("readings", "lift " + std::to_string(lift) + ", turn " + std::to_string(turn) + ", shovel " +
                              std::string(shovelText))
            .Number("lift", lift)
            .Number("turn", turn)
            .Text("shovel", shovelText));
}

void ServiceLog::LiftTargetSent(uint16_t target) {
  Write(Event("lift", "target " + std::to_string(target)).Number("target", target));
}

void ServiceLog::LiftReported(bool ready) {
  Write(Event("lift ready", ready ? "ready" : "not awaited: Esc").Flag("ready", ready));
}

void ServiceLog::TestCycleBegun(carousel::TestKind test) {
  ++cycles_;
  Write(Event("cycle", std::string(TestCommand(test)) + " cycle " + std::to_string(cycles_))
            .Text("test", TestName(test))
            .Number("cycle", cycles_));
}

void ServiceLog::TestEnded(carousel::TestKind test, bool byEsc) {
  Write(Event("test end", std::string(TestCommand(test)) + (byEsc ? " stopped by Esc" : " stopped by a key"))
            .Text("test", TestName(test))
            .Text("by", byEsc ? "Esc" : "key"));
}

void ServiceLog::Note(std::string_view event, std::string_view detail, int64_t pid) {
  JsonLine line;
  line.Seconds("t", Now()).Text("event", event).Text("detail", detail, Encoding::Utf8);
  if (pid != 0) line.Number("pid", pid);
  Write(line);
}

}  // namespace servicelog
