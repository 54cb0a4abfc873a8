// The table of line behaviours that every line must show, the fake and the
// real ones alike: the rig interface each line is tried through, and what
// each system's rigs give (line_contract_rigs_posix_test.cc: a
// pseudo-terminal and a loopback TCP connection; ..._windows_test.cc: a
// Winsock connection and a COM port, under wine).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serial/policy/reply_timing.h"
#include "serial/port.h"

namespace serial::contract {

using namespace std::chrono_literals;

inline constexpr LineSettings kLink{9600, 'E', 8, 1};
inline constexpr std::size_t kReadBytes = 50;

/// A line and the controller at its far end.
class LineRig {
 public:
  virtual ~LineRig() = default;
  virtual Port& Line() = 0;
  /// The line's own clock.
  virtual Instant Now() = 0;
  /// The controller sends these bytes now.
  virtual void Send(const std::string& bytes) = 0;
  /// Returns once `count` bytes wait unread at the line.
  virtual void AwaitWaiting(std::size_t count) = 0;
  /// The controller sends `first` now and `second` once the line has taken
  /// `first` in (during the read that is meant to join them).
  virtual void SendSplit(const std::string& first, const std::string& second) = 0;
  /// The controller streams bytes without end (and without CR LF).
  virtual void Flood() = 0;
  /// The far end goes away.
  virtual void Vanish() = 0;
  /// The operator's stop comes once the line waits.
  virtual void StopWhenWaiting() = 0;
  /// What the line sent, once `count` bytes of it have come.
  virtual std::string Sent(std::size_t count) = 0;
  /// From now on the controller answers each request (its CR removed) with
  /// what `answer` gives, as soon as the request came (nothing: silence).
  virtual void AnswerWith(std::function<std::string(const std::string&)> answer) = 0;
  /// The requests answered so far.
  virtual std::vector<std::string> Answered() = 0;
};

/// Splits requests off the bytes the line sent and answers each.
class RequestBook {
 public:
  /// The answers to the requests complete in `bytes`.
  std::string Take(std::string_view bytes, const std::function<std::string(const std::string&)>& answer) {
    std::string replies;
    pending_.append(bytes);
    for (std::size_t cr = pending_.find('\r'); cr != std::string::npos; cr = pending_.find('\r')) {
      const std::string request = pending_.substr(0, cr);
      pending_.erase(0, cr + 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      replies += answer(request);
    }
    return replies;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::string pending_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

/// Writes, on a thread of its own, whatever `write` is asked to until stopped.
class Streamer {
 public:
  void Start(std::function<void()> writeSome) {
    thread_ = std::thread([this, writeSome] {
      while (running_) writeSome();
    });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  ~Streamer() { Stop(); }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

struct RigCase {
  const char* name;
  std::function<std::unique_ptr<LineRig>()> make;
};

/// The real lines of this system, each with its controller at the far end.
std::vector<RigCase> SystemRigs();

/// True once one of the line's watch handles reports its hang-up or error
/// (asked for nothing else), within `patience`.
bool WatchFires(const LossWatch& watch, std::chrono::milliseconds patience);

}  // namespace serial::contract
