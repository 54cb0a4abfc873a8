// Test wiring for the carousel operations: a scripted controller behind a
// fake serial port, a real PortTable and HostLink, a fake console and a
// manual clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "carousel/carousel.h"
#include "carousel/session_state.h"
#include "console/fake_console.h"
#include "console/keyboard.h"
#include "console/tick_clock.h"
#include "link/fake_link_bench.h"
#include "link/host_link.h"
#include "serial/fake_port.h"
#include "serial/port_table.h"

namespace carousel {

/// `count` copies of a request: a transaction without a valid answer is tried four times.
inline std::vector<std::string> Times(int count, const std::string& line) {
  return std::vector<std::string>(static_cast<std::size_t>(count), line);
}
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class CarouselTest : public ::testing::Test, protected hostlink::FakeLinkBench {
 protected:
  // Every operation under test ends within this many requests; a poll that
  // runs past it is stopped the way the operator would stop it, with Esc.
  static constexpr std::size_t kRunawayLimit = 2000;

  void SetUp() override {
    port.SetResponder([this](const std::string& frame) { return Respond(frame); });
    ASSERT_EQ(link.OpenLink(kPort), 0);
    state.PortNumber = kPort;
    Mark();
  }

  /// The controller answers `request` with the replies in turn; the last one repeats.
  void Answer(const std::string& request, std::vector<std::string> replies) {
    script_[request] = Script{std::move(replies), 0};
  }
  /// Runs `action` when `request` arrives (before it is answered).
  void OnRequest(const std::string& request, std::function<void()> action) { hooks_[request] = std::move(action); }

  /// Starts a new record of requests and ticks.
  void Mark() {
    sent_.clear();
    markTicks_ = clock.Ticks();
  }
  /// Every frame sent since Mark, without its CR.
  std::vector<std::string> Requests() const {
    std::vector<std::string> texts;
    for (const Sent& s : sent_) texts.push_back(s.request);
    return texts;
  }
  /// The requests since Mark, each prefixed "[k] " when k clock ticks passed
  /// since the one before, closed by "end" (with the ticks of a final wait).
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    int64_t last = markTicks_;
    for (const Sent& s : sent_) {
      lines.push_back(Stamp(s.tick - last) + s.request);
      last = s.tick;
    }
    lines.push_back(Stamp(clock.Ticks() - last) + "end");
    return lines;
  }
  /// A key (Esc is 27) that arrives `afterMs` of virtual time from now.
  void TypeAfter(char key, int64_t afterMs) { screen.TypeChar(key, clock.NowMs() + afterMs); }

  SessionState state;
  Carousel carousel{link, keyboard, state};

 private:
  struct Script {
    std::vector<std::string> replies;
    std::size_t next;
  };
  struct Sent {
    std::string request;
    int64_t tick;
  };

  static std::string Stamp(int64_t ticks) { return ticks > 0 ? "[" + std::to_string(ticks) + "] " : ""; }

  std::string Respond(const std::string& frame) {
    const std::string request = frame.substr(0, frame.size() - 1);
    sent_.push_back(Sent{request, clock.Ticks()});
    if (sent_.size() > kRunawayLimit) {
      ADD_FAILURE() << "runaway poll on " << request;
      keyboard.RequestAbort();
    }
    if (auto hook = hooks_.find(request); hook != hooks_.end()) hook->second();
    auto found = script_.find(request);
    // Unscripted commands (sets, resets, writes) are acknowledged.
    if (found == script_.end()) return "OK\r\n";
    Script& s = found->second;
    const std::string& reply = s.replies[std::min(s.next, s.replies.size() - 1)];
    ++s.next;
    return reply + "\r\n";
  }

  std::map<std::string, Script> script_;
  std::map<std::string, std::function<void()>> hooks_;
  std::vector<Sent> sent_;
  int64_t markTicks_ = 0;
};

}  // namespace carousel
