// Test support: a controller played by request text behind the link on
// fakes, and a record of every request with the clock tick it came at.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "hostlink/fake_link_test_support.h"

namespace hostlink::testing {

/// Answers host-link requests like an idle, healthy carousel: "CC" to "CR",
/// ready, axes free, shovel and turn in; data words from a table that writes
/// update; "OK" to anything else. Any request can be given its own replies.
class ScriptedController {
 public:
  /// Every later `request` (without CR) is answered with `reply`; "" is no answer.
  void Reply(const std::string& request, const std::string& reply) { replies_[request] = {reply}; }
  /// Successive answers to `request`; the last one stays.
  void ReplySequence(const std::string& request, std::vector<std::string> replies) {
    replies_[request] = std::deque<std::string>(replies.begin(), replies.end());
  }
  void SetWord(uint16_t word, uint16_t value) { words_[word] = value; }
  /// Runs when `request` arrives, before it is answered.
  void OnRequest(const std::string& request, std::function<void()> action) { actions_[request] = std::move(action); }

  /// The bytes a frame (with its CR) is answered with.
  std::string Answer(const std::string& frame);

 private:
  std::string ReplyTo(const std::string& request);

  std::map<std::string, std::deque<std::string>> replies_;
  std::map<uint16_t, uint16_t> words_;
  std::map<std::string, std::function<void()>> actions_;
};

/// The link on fakes with the scripted controller behind COM1, opened.
class ScriptedLinkBench : public FakeLinkBench {
 public:
  // Every operation under test ends within this many requests; a poll that
  // runs past it is stopped the way the operator would stop it, with Esc.
  static constexpr std::size_t kRunawayLimit = 10000;

  explicit ScriptedLinkBench(int rows = 25, int64_t startMs = kStartMs);

  /// Starts a new record of requests and ticks.
  void Mark();
  /// Every request since Mark, without its CR.
  std::vector<std::string> Requests() const;
  /// The requests since Mark, each prefixed "[k] " when k clock ticks passed
  /// since the one before, closed by "end" (with the ticks of a final wait).
  std::vector<std::string> Trace() const;
  /// A key (Esc is 27) that arrives `afterMs` of virtual time from now.
  void TypeAfter(char key, int64_t afterMs) { screen.TypeChar(key, clock.NowMs() + afterMs); }

  ScriptedController controller;

 private:
  struct Sent {
    std::string request;
    int64_t tick;
  };
  std::string Respond(const std::string& frame);

  std::vector<Sent> sent_;
  int64_t markTicks_ = 0;
};

/// `count` copies of a request: a transaction without a valid answer is tried four times.
std::vector<std::string> Times(int count, const std::string& line);
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);
/// Requests from `from` on.
std::vector<std::string> RequestsFrom(const std::vector<std::string>& requests, std::size_t from);

}  // namespace hostlink::testing
