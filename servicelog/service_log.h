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
// - Every line is chained to the one before it: it carries its number ("n")
//   and the SHA-256 of the line before ("prev"); the first line carries a
//   random "seed" and its hash. Any later change, removal or insertion shows.
// - The end line is followed by a seal, the chain's last link: it holds the
//   end line's hash, so the end (its reason and status) is covered like every
//   other line, and a log without its seal is one cut short (or still being
//   written). Nothing is written after the seal.
// - The start line names the log's format and its version, and whether the
//   run is a session or a check; a check's file name ends in "-check".
// - The start line names the key that signs the log (its fingerprint), or
//   says why the log is unsigned; the seal carries the signature of the end
//   line's hash, which covers every line (signing_key.h). A key that cannot
//   be used never stops the run.
// - The start line names the log before it in the folder (log_sequence.h),
//   so that a log deleted or put in place of another shows.
// - A line that cannot be written whole leaves nothing of itself: the file is
//   cut back to its last whole line. Room for the closing lines is reserved
//   ahead on the disk, as much as the disk has, so that a full disk keeps
//   every line that fit and ends the log with a "log full" line, its end line
//   and its seal instead of a bare stop.
// - The folder must be one no one else can change the way to
//   (WhyNotWriteLogsIn); the file is the user's alone.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlink/transaction_observer.h"
#include "servicelog/ecdsa.h"
#include "servicelog/json_line.h"
#include "servicelog/log_platform.h"
#include "session/session_observer.h"

namespace servicelog {

/// Size of one file past which answered requests are only counted.
inline constexpr uint64_t kSizeLimit = 50'000'000;
/// Disk space reserved ahead of the file's end at a time (less when the disk
/// has less), and the part of it kept free for the closing lines ("log
/// full", the end and the seal).
inline constexpr uint64_t kReserveStep = 32 * 1024;
inline constexpr uint64_t kClosingRoom = 1024;

/// The log's format, as its start line names it; version 2 added the seal
/// and the kind of run, version 3 the signature and the log before.
inline constexpr std::string_view kLogFormat = "carousel-service log";
inline constexpr int kLogFormatVersion = 3;

/// What a log records: an operator's session, or a check (--check).
enum class RunKind { Session, Check };

struct LogSettings {
  RunKind kind = RunKind::Session;
  std::string folder;
  std::string version;
  LocalTime start;
  std::string user, host;
  /// The service ticket and the site, as given at the start ("" when not).
  std::string ticket, site;
  uint64_t sizeLimit = kSizeLimit;
  /// The key that signs the seal; without one the log says it is unsigned,
  /// and `unsignedWhy` says why.
  std::optional<ecdsa::KeyPair> key;
  std::string unsignedWhy;
  /// What to say of the key after the run when the log is signed (a key
  /// made just now); empty for nothing.
  std::string keyNote;
  /// Seconds since the start; a steady clock from construction when empty.
  std::function<double()> seconds;
  /// Creates the file (errno or 0); CreatePrivateFile when empty.
  std::function<int(const std::string& path, int& fd)> create;
  /// Writes a line's bytes (errno or 0); WriteWhole when empty.
  std::function<int(int fd, std::string_view bytes)> write;
  /// Reserves space up to an offset (errno or 0); ReserveSpace when empty.
  std::function<int(int fd, uint64_t end)> reserve;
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
  void MenuShown() override;
  void ResetAnswered(bool confirmed) override;
  void ReadingsShown(uint16_t lift, uint16_t turn, uint16_t shovel) override;
  void LiftTargetSent(uint16_t target) override;
  void LiftReported(bool ready) override;
  void TestCycleBegun(carousel::TestKind test) override;
  void TestEnded(carousel::TestKind test, bool byEsc) override;

  /// The end of the run: whether an end signal or the end of input ended it
  /// (as the terminal saw), and the exit status; `signal` names the end
  /// signal when it is known ("SIGTERM"). The seal follows it, and nothing
  /// more is written.
  void End(bool signalled, bool inputEnded, int status, std::string_view signal = {});
  /// The end of a run that is not a session (a check), for `reason`.
  void End(std::string_view reason, int status, std::string_view signal = {});
  /// Something the session's observers do not cover (a line's lock, a
  /// check): one event line, with the process it names when `pid` is not 0.
  void Note(std::string_view event, std::string_view detail, int64_t pid = 0);

  /// Why the log could not be kept; empty while all went well.
  const std::string& Problem() const { return problem_; }
  /// The file's path (its latest name); empty when none was made.
  const std::string& Path() const { return path_; }
  /// What to say of the log's signature after the run: why it is unsigned,
  /// or the key's note; empty for nothing, and when there is no log.
  std::string SignatureNote() const;

 private:
  double Now() const;
  JsonLine Event(std::string_view event, std::string_view detail) const;
  /// Writes an ordinary line; nothing once the log is full or failed.
  void Write(const JsonLine& line);
  /// Writes a line chained to the last; `closing` lines may use the room
  /// kept for them. False when it could not be written whole.
  bool Emit(const JsonLine& line, bool closing);
  /// Reserves room up to at least `need`: a step ahead when the disk has
  /// it, else what it has, down to `need` itself. The error of the last try.
  int Reserve(uint64_t need);
  void Fail(const std::string& what, int error);
  /// The disk is full: the "log full" line, and from now on the end line only.
  void Full(int error);
  void WriteCount();

  LogSettings settings_;
  std::string path_, problem_;
  int fd_ = -1;
  uint64_t bytes_ = 0;     // the end of the last whole line
  uint64_t reserved_ = 0;  // space the file holds up to here
  bool reserving_ = true;  // false where the file system cannot reserve
  bool full_ = false;
  bool sealed_ = false;  // the seal is written: the log is closed
  // The chain: the next line's number and the hash of the last line.
  bool chained_ = false;
  int64_t lineNumber_ = 1;
  std::string lastHash_;
  // What the log said last, so that unchanged values are not repeated.
  std::optional<std::array<uint16_t, 3>> readings_;
  int64_t cycles_ = 0;
  bool counting_ = false;
  int64_t countMinute_ = -1;
  int64_t count_ = 0;
  // What the session is doing, for the Esc line.
  std::string doing_ = "start-up";
  bool noticeRefused_ = false, portInvalid_ = false, linkDown_ = false;
};

/// The names in a log folder that are in a log's form, newest first: by the
/// start time and the number that the name carries
/// (2026-12-12T17-50-08-COM1-2.jsonl); a name in no log's form (a copy, an
/// export) is left out, and so is a check's ("...-COM1-check.jsonl") unless
/// `checks`.
std::vector<std::string> LogNamesNewestFirst(const std::vector<std::string>& names, bool checks = true);
/// The newest of them; empty when none is a log's.
std::string NewestLogName(const std::vector<std::string>& names);

}  // namespace servicelog
