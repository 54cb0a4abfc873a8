#include "servicelog/service_log.h"

#include <chrono>
#include <cmath>

namespace servicelog {

namespace {

bool Answered(std::string_view reply) { return !reply.empty() && reply[0] != 'E'; }

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

ServiceLog::ServiceLog(LogSettings settings) : settings_(std::move(settings)) {
  if (!settings_.seconds) {
    const auto start = std::chrono::steady_clock::now();
    settings_.seconds = [start] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
  }
  if (!settings_.create) settings_.create = CreatePrivateFile;
  if (settings_.folder.empty()) {
    problem_ = "no service log: no folder for it (set CAROUSEL_LOG_DIR)";
    return;
  }
  if (const int error = MakeFolders(settings_.folder); error != 0) {
    Fail("cannot make the service log folder " + settings_.folder, error);
    return;
  }
  const std::string base = JoinPath(settings_.folder, settings_.start.stamp);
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
  Write(Event("start", "carousel-service " + settings_.version)
            .Text("version", settings_.version)
            .Text("time", settings_.start.iso)
            .Text("user", settings_.user, Encoding::Utf8)
            .Text("host", settings_.host, Encoding::Utf8));
}

ServiceLog::~ServiceLog() { CloseFile(fd_); }

double ServiceLog::Now() const { return settings_.seconds(); }

JsonLine ServiceLog::Event(std::string_view event, std::string_view detail) const {
  JsonLine line;
  line.Seconds("t", Now()).Text("event", event).Text("detail", detail);
  return line;
}

void ServiceLog::Fail(const std::string& what, int error) {
  if (problem_.empty()) problem_ = "no service log: " + what + ": " + ErrorText(error);
  CloseFile(fd_);
  fd_ = -1;
}

void ServiceLog::Write(const JsonLine& line) {
  if (fd_ < 0) return;
  const std::string text = line.Done();
  if (const int error = WriteWhole(fd_, text); error != 0) {
    Fail("cannot write the service log " + path_, error);
    return;
  }
  bytes_ += text.size();
  if (!counting_ && bytes_ >= settings_.sizeLimit) {
    counting_ = true;
    const std::string note = Event("log size", "past " + std::to_string(settings_.sizeLimit) +
                                                   " bytes: answered requests are counted per minute")
                                 .Done();
    if (const int error = WriteWhole(fd_, note); error != 0) {
      Fail("cannot write the service log " + path_, error);
      return;
    }
    bytes_ += note.size();
  }
}

void ServiceLog::NoticeAnswered(bool accepted) {
  noticeRefused_ = !accepted;
  Write(Event("notice", accepted ? "accepted" : "refused"));
}

void ServiceLog::PortChosen(int port, std::string_view device) {
  if (fd_ >= 0) {
    // The file carries the port in its name from now on.
    const std::string base = JoinPath(settings_.folder, settings_.start.stamp + "-COM" + std::to_string(port));
    for (int n = 1; n <= 100; ++n) {
      const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".jsonl";
      const int error = RenameNoReplace(path_, name);
      if (error == 0) path_ = name;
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

void ServiceLog::OperatorNamed(std::string_view name) { Write(Event("operator", name)); }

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
  const LocalTime local = ToLocalTime(std::chrono::system_clock::to_time_t(at));
  // The detail is the time of day the screen shows; "time" is the whole moment.
  Write(Event("line lost", local.iso.size() >= 19 ? local.iso.substr(11, 8) : local.iso).Text("time", local.iso));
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

void ServiceLog::End(bool signalled, bool inputEnded, int status) {
  WriteCount();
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
  Write(Event("end", reason).Text("reason", reason).Number("status", status));
}

}  // namespace servicelog
