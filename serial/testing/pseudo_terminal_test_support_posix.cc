/*
 * Opens a pseudo-terminal master, records the slave's path and keeps a non-blocking descriptor of
 * the slave for looking at settings and queued input. The test writes to the master and reads it
 * under a steady-clock deadline with poll. Responder runs a thread that reads the master in 20 ms
 * slices, splits the input at CR, records each request under a mutex and writes back whatever the
 * answer function returns.
 */
#include "serial/testing/pseudo_terminal_test_support_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

int MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  // The cast truncates, so one is added to keep poll from returning before the deadline: 2.7 ms
  // left becomes 2, then 3. A deadline already passed gives 0, which makes poll return at once.
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
  slavePath_ = name;
  // The observer is needed by SlavePending (FIONREAD) and by Observer for reading settings back;
  // any failure throws with errno's text.
  observer_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (observer_ < 0) Fail("open slave");
}

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
  close(observer_);
}

void PseudoTerminal::WriteMaster(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write master");
    done += static_cast<std::size_t>(n);
  }
}

std::string PseudoTerminal::ReadMaster(const std::function<bool(const std::string&)>& done,
                                       std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  std::string got;
  while (!done(got)) {
    pollfd entry{master_, POLLIN, 0};
    const int ready = poll(&entry, 1, MillisecondsUntil(deadline));
    // Stops on a poll time-out, or once the deadline has passed even if data is ready.
    if (ready == 0 || SteadyClock::now() >= deadline) break;
    // A failed poll, for example one interrupted by a signal, is tried again until the deadline.
    if (ready < 0) continue;
    char buffer[256];
    // End of file, or any read error other than EINTR, ends the collection with what was gathered.
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  return got;
}

int PseudoTerminal::SlavePending() const {
  int pending = 0;
  // A failed ioctl gives -1, which AwaitSlavePending treats as too few bytes and keeps waiting.
  if (ioctl(observer_, FIONREAD, &pending) != 0) return -1;
  return pending;
}

bool PseudoTerminal::AwaitSlavePending(int count, std::chrono::milliseconds timeout) const {
  // The kernel hands master writes to the slave on a work queue: wait for them.
  const auto deadline = SteadyClock::now() + timeout;
  while (SlavePending() < count) {
    if (SteadyClock::now() >= deadline) return false;
    // The count is polled every 1 ms until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PseudoTerminal::CloseMaster() {
  // Setting -1 makes a later call, including the one in the destructor, do nothing.
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// The thread starts in the initializer list; thread_ is declared last, so line_, answer_ and
// mutex_ are ready before Run uses them.
Responder::Responder(PseudoTerminal& line, Answer answer)
    : line_(line), answer_(std::move(answer)), thread_([this] { Run(); }) {}

Responder::~Responder() {
  // Run checks stop_ only between reads of at most 20 ms, so the join waits for about that long
  // plus any answer in progress.
  stop_ = true;
  thread_.join();
}

void Responder::Run() {
  std::string pending;
  while (!stop_) {
    // Bytes build up in pending across reads, so a request split over two reads is joined before
    // it is cut at its CR.
    pending += line_.ReadMaster([](const std::string& got) { return !got.empty(); }, std::chrono::milliseconds(20));
    // With pending "A\rB", "A" is answered and "B" waits for its CR.
    for (std::size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
      const std::string request = pending.substr(0, cr);
      pending.erase(0, cr + 1);
      const std::string reply = answer_(request);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded after answer_ ran but before the reply is written, so a test that sees the
        // request may not yet have the reply at the master.
        requests_.push_back(request);
      }
      if (!reply.empty()) line_.WriteMaster(reply);
    }
  }
}

std::vector<std::string> Responder::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can use it while the thread goes on.
  return requests_;
}

bool Responder::AwaitRequests(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (Requests().size() < count) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace serial
