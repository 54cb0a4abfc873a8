// A pseudo-terminal pair for tests: the program opens the slave by its path
// like a serial device; the test plays the controller at the master.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serial {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  /// Path of the slave side, e.g. /dev/pts/4.
  const std::string& SlavePath() const { return slavePath_; }
  /// A descriptor of the slave kept by the test: to read the line settings
  /// back and to see what waits in the slave's input.
  int Observer() const { return observer_; }

  /// Sends bytes towards the program.
  void WriteMaster(const std::string& bytes);
  /// What the program sent, collected until `done` holds for it or the
  /// time-out passed.
  std::string ReadMaster(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// Bytes waiting to be read by the program.
  int SlavePending() const;
  /// True once at least `count` bytes wait for the program.
  bool AwaitSlavePending(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  /// The far side goes away, as when an adapter is unplugged.
  void CloseMaster();

 private:
  int master_ = -1;
  int observer_ = -1;
  std::string slavePath_;
};

/// A controller at the master that answers each CR-terminated request with
/// what `answer` gives (nothing for silence), on its own thread.
class Responder {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  Responder(PseudoTerminal& line, Answer answer);
  ~Responder();

  /// Requests received so far, without their CR.
  std::vector<std::string> Requests();
  /// True once `count` requests came in.
  bool AwaitRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void Run();

  PseudoTerminal& line_;
  Answer answer_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace serial
