/*
 * Acts as the controller on the master side of a pseudo-terminal. A thread started by the
 * constructor splits incoming bytes at each CR, logs every request with the time it arrived, and
 * writes back whatever the raw table or Answer gives. Test threads change the reply tables and
 * read the log under the same mutex the thread holds while answering. A second open of the slave
 * keeps the line up between the program's own opens, until Vanish has the thread close both ends.
 */
#include "tests/controller_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "tests/e2e_harness.h"

namespace e2e {

namespace {

// Pads to five digits with zeros, so 42 becomes "00042"; 65535 still fits the buffer.
std::string FiveDigits(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(value));
  return text;
}

}  // namespace

ControllerPeer::ControllerPeer()
    // carousel-sim's default configuration, the lift at the higher transfer position.
    : words_{{25, 21}, {29, 9}, {109, 1234}, {20, 300}, {21, 150}, {23, 420}, {22, 2000}, {26, 120}, {6, 2120}} {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  // Each step runs only if the one before it succeeded; on any failure device_ stays empty and
  // observer_ stays -1.
  if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 && ptsname_r(master_, name, sizeof name) == 0) {
    device_ = name;
    observer_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  thread_ = std::thread([this] { Run(); });
}

ControllerPeer::~ControllerPeer() {
  // Run checks stop_ after each poll, which waits at most 20 ms, so join waits for the current
  // round; after a Vanish, master_ and observer_ are already -1 here.
  stop_ = true;
  thread_.join();
  if (master_ >= 0) close(master_);
  if (observer_ >= 0) close(observer_);
}

void ControllerPeer::Vanish() {
  // The peer's own thread closes its side; done once it has.
  vanish_ = true;
  WaitUntil([&] { return vanished_.load(); });
}

std::string ControllerPeer::Answer(const std::string& request) {
  // Runs with mutex_ held. A silenced request wins over a fixed reply, which wins over the
  // built-in answers; an empty result means nothing is written back.
  if (silent_.count(request) != 0) return "";
  if (auto fixed = fixed_.find(request); fixed != fixed_.end()) return fixed->second;
  if (request == "CR") return "CC";
  if (request == "CQ") return "CF";
  if (request.rfind("RD DM", 0) == 0) {
    // atoi stops at the first non-digit, so "RD DM109" reads word 109, and an unknown word is
    // created as 0 and reads "00000". A restless word alternates: with word 25 at 21, reads give
    // 22, 21, 22, and the turn counter is shared by every restless word.
    const auto word = static_cast<uint16_t>(std::atoi(request.c_str() + 5));
    // Never the same twice in a row: a reading that cannot settle.
    if (restless_.count(word) != 0) return FiveDigits(static_cast<uint16_t>(words_[word] + (++restlessTurn_ % 2)));
    return FiveDigits(words_[word]);
  }
  if (request.rfind("WR DM", 0) == 0) {
    unsigned word = 0, value = 0;
    // A write that does not parse still gets OK and changes nothing.
    if (std::sscanf(request.c_str() + 5, "%u %u", &word, &value) == 2) words_[static_cast<uint16_t>(word)] = static_cast<uint16_t>(value);
    return "OK";
  }
  if (request == "RD 1915" || request == "RD 2" || request == "RD 13" || request == "RD T13" || request == "RD T14" ||
      request == "RD T17") {
    return "1";
  }
  if (request.rfind("RD T", 0) == 0) return "0,00000,00000";
  if (request.rfind("RD ", 0) == 0) return "0";
  return "OK";
}

void ControllerPeer::Run() {
  std::string pending;
  const int fd = master_;
  while (!stop_ && fd >= 0) {
    if (vanish_) {
      // The program's side hangs up once no one holds the master.
      close(master_);
      master_ = -1;
      if (observer_ >= 0) close(observer_);
      observer_ = -1;
      vanished_ = true;
      return;
    }
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) continue;
    const SteadyTime now = std::chrono::steady_clock::now();
    pending.append(buffer, static_cast<std::size_t>(n));
    // Bytes after the last CR wait in pending, so a request split across reads is joined; all
    // requests from one read share its timestamp.
    for (std::size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
      const std::string request = pending.substr(0, cr);
      pending.erase(0, cr + 1);
      std::string reply;
      std::chrono::milliseconds delay{0};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({request, now});
        const auto raw = raw_.find(request);
        reply = raw != raw_.end() ? raw->second : Answer(request);
        // Raw bytes go out exactly as given; every other non-empty reply gets CR LF appended.
        if (raw == raw_.end() && !reply.empty()) reply += "\r\n";
        delay = delay_;
      }
      if (reply.empty()) continue;
      // The delay is copied under the lock and slept outside it, so tests can read the log
      // meanwhile; a failed write ends the loop.
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      if (write(fd, reply.data(), reply.size()) < 0) break;
    }
  }
}

std::vector<ControllerPeer::Request> ControllerPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> ControllerPeer::Texts() const {
  std::vector<std::string> texts;
  for (const Request& r : Requests()) texts.push_back(r.text);
  return texts;
}

std::size_t ControllerPeer::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

std::vector<std::string> ControllerPeer::TextsAfter(SteadyTime moment) const {
  std::vector<std::string> texts;
  for (const Request& r : Requests()) {
    if (r.at > moment) texts.push_back(r.text);
  }
  return texts;
}

bool ControllerPeer::AwaitCount(std::size_t count) const {
  return WaitUntil([&] { return Count() >= count; });
}

}  // namespace e2e
