// The service log: one JSON Lines file per run, for the service report and
// for finding faults afterwards.
//
// Principles of operation:
// - Field names and the time base are those of carousel-sim's trace: "t" in
//   seconds since the start, "request", "reply", "event", "detail".
// - Each line goes out whole in one write, unbuffered, so a crash loses at
//   most the line being written.
// - The file is made at the start, before the port is known, and renamed to
//   carry the port once it is.
// - The log never stands in the session's way: when it cannot be created or
//   written it falls silent, and Problem() says why, for after the session.
// - Past the size limit, answered requests without faults are counted per
//   minute instead of written one by one; everything else is still written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/transaction_observer.h"
#include "servicelog/json_line.h"
#include "servicelog/log_platform.h"
#include "session/session_observer.h"

namespace servicelog {

/// Size of one file past which answered requests are only counted.
inline constexpr uint64_t kSizeLimit = 50'000'000;

struct LogSettings {
  std::string folder;
  std::string version;
  LocalTime start;
  std::string user, host;
  uint64_t sizeLimit = kSizeLimit;
  /// Seconds since the start; a steady clock from construction when empty.
  std::function<double()> seconds;
  /// Creates the file (errno or 0); CreatePrivateFile when empty.
  std::function<int(const std::string& path, int& fd)> create;
};

class ServiceLog final : public session::SessionObserver, public hostlink::TransactionObserver {
 public:
  /// Creates the file and writes the start line.
  explicit ServiceLog(LogSettings settings);
  ~ServiceLog() override;
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  void NoticeAnswered(bool accepted) override;
  void PortChosen(int port, std::string_view device) override;
  void PortInvalid() override;
  void OperatorNamed(std::string_view name) override;
  void ComportOpened(int status) override;
  void LinkResult(bool up) override;
  void ConfigurationWord(std::string_view label, std::optional<uint16_t> value) override;
  void MenuKey(std::string_view key, std::string_view command) override;
  void CommandDone() override;
  void EscPressed() override;
  void ExitSteps() override;
  void LineLost(std::chrono::system_clock::time_point at) override;
  void TransactionDone(const hostlink::Transaction& transaction) override;

  /// The end of the run: whether an end signal or the end of input ended it
  /// (as the terminal saw), and the exit status.
  void End(bool signalled, bool inputEnded, int status);

  /// Why the log could not be kept; empty while all went well.
  const std::string& Problem() const { return problem_; }
  /// The file's path (its latest name); empty when none was made.
  const std::string& Path() const { return path_; }

 private:
  double Now() const;
  JsonLine Event(std::string_view event, std::string_view detail) const;
  void Write(const JsonLine& line);
  void Fail(const std::string& what, int error);
  void WriteCount();

  LogSettings settings_;
  std::string path_, problem_;
  int fd_ = -1;
  uint64_t bytes_ = 0;
  bool counting_ = false;
  int64_t countMinute_ = -1;
  int64_t count_ = 0;
  // What the session is doing, for the Esc line.
  std::string doing_ = "start-up";
  bool noticeRefused_ = false, portInvalid_ = false, linkDown_ = false;
};

}  // namespace servicelog
