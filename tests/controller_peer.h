// A controller of the test's own at the far end of a pseudo-terminal: a
// healthy idle carousel by default, with the misbehaviours carousel-sim does
// not offer (readings that never agree, a silent request, a line that goes
// away). Every request is kept with the moment its CR arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class ControllerPeer {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  struct Request {
    std::string text;
    SteadyTime at;
  };

  ControllerPeer();
  ~ControllerPeer();
  ControllerPeer(const ControllerPeer&) = delete;
  ControllerPeer& operator=(const ControllerPeer&) = delete;

  /// The device to give the program (the pseudo-terminal's slave).
  const std::string& Device() const { return device_; }

  /// Readings of data word `word` that never agree: each differs from the last.
  void NeverAgree(uint16_t word) { Set([&] { restless_.insert(word); }); }
  /// `request` is never answered.
  void Silence(const std::string& request) { Set([&] { silent_.insert(request); }); }
  /// `request` is always answered with `reply` (e.g. a relay that stays busy).
  void Reply(const std::string& request, const std::string& reply) { Set([&] { fixed_[request] = reply; }); }
  /// `request` is carried out and answered with exactly these bytes, its end
  /// bytes among them: an answer damaged on the way (a NUL for a byte whose
  /// parity failed).
  void RawReply(const std::string& request, const std::string& bytes) { Set([&] { raw_[request] = bytes; }); }
  /// Every reply goes out this long after its request came: a slow controller.
  void ReplyAfter(std::chrono::milliseconds delay) { Set([&] { delay_ = delay; }); }
  /// The far side goes away, as an unplugged adapter.
  void Vanish();

  /// Every request so far.
  std::vector<Request> Requests() const;
  std::vector<std::string> Texts() const;
  /// How many requests came so far.
  std::size_t Count() const;
  /// The texts of the requests that came after `moment`.
  std::vector<std::string> TextsAfter(SteadyTime moment) const;
  /// True once at least `count` requests came, within the patience.
  bool AwaitCount(std::size_t count) const;

 private:
  void Run();
  std::string Answer(const std::string& request);
  void Set(const std::function<void()>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
  }

  int master_ = -1;
  std::string device_;
  int observer_ = -1;  // keeps the slave open: no hang-up between the program's opens
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<uint16_t, uint16_t> words_;
  std::set<uint16_t> restless_;
  std::set<std::string> silent_;
  std::map<std::string, std::string> fixed_;
  std::map<std::string, std::string> raw_;
  std::chrono::milliseconds delay_{0};
  uint16_t restlessTurn_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanish_{false}, vanished_{false};
  std::thread thread_;
};

}  // namespace e2e
