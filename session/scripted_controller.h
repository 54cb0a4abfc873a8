// Test support: a controller played by request text, and a bench that wires
// the fakes under one session.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "carousel/carousel.h"
#include "console/fake_console.h"
#include "link/fake_link_bench.h"
#include "serial/fake_port.h"
#include "serial/port_table.h"
#include "session/session_context.h"

namespace session::testing {

/// Answers host-link requests like an idle, healthy carousel: "CC" to "CR",
/// ready, axes free, shovel and turn in; data words from a table that writes
/// update. Any request can be given its own replies.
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
  std::string Answer(const std::string& frame) {
    const std::string request = frame.substr(0, frame.size() - 1);
    if (auto a = actions_.find(request); a != actions_.end()) a->second();
    const std::string reply = ReplyTo(request);
    return reply.empty() ? std::string() : reply + "\r\n";
  }

 private:
  std::string ReplyTo(const std::string& request) {
    if (auto r = replies_.find(request); r != replies_.end()) {
      std::string reply = r->second.front();
      if (r->second.size() > 1) r->second.pop_front();
      return reply;
    }
    if (request == "CR") return "CC";
    if (request.rfind("RD DM", 0) == 0) return std::to_string(words_[Number(request.substr(5))]);
    if (request.rfind("WR DM", 0) == 0) {
      const std::string rest = request.substr(5);
      const std::size_t blank = rest.find(' ');
      words_[Number(rest.substr(0, blank))] = Number(rest.substr(blank + 1));
      return "OK";
    }
    if (request == "RD 1915" || request == "RD 2" || request == "RD T13" || request == "RD T14") return "1";
    if (request.rfind("RD ", 0) == 0) return "0";
    return "OK";
  }
  static uint16_t Number(const std::string& text) { return static_cast<uint16_t>(std::stoul(text)); }

  std::map<std::string, std::deque<std::string>> replies_;
  std::map<uint16_t, uint16_t> words_;
  std::map<std::string, std::function<void()>> actions_;
};

/// Milliseconds since midnight at which the benches start, and a time far
/// enough after the start-up for keys meant for the menu.
inline constexpr int64_t kStartMs = 10LL * 3600 * 1000;
inline constexpr int64_t kMenuMs = kStartMs + 3600LL * 1000;

/// The operator's keys as the console delivers them.
inline console::KeyEvent CharKey(char c) { return console::KeyEvent{console::ScanCodeOf(c), c, 0}; }
inline console::KeyEvent ScanKey(uint16_t scanCode, uint32_t state = 0) {
  return console::KeyEvent{scanCode, 0, state};
}

/// Requests from `from` on.
inline std::vector<std::string> RequestsFrom(const std::vector<std::string>& requests, std::size_t from) {
  return std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())),
                                  requests.end());
}

/// A session's parts on fakes, with COM1 open and the link up.
struct MenuBench : hostlink::FakeLinkBench {
  explicit MenuBench(int rows = 25, int64_t startMs = kStartMs) : FakeLinkBench(rows, startMs) {
    port.SetResponder([this](const std::string& frame) { return controller.Answer(frame); });
    state.PortNumber = 1;
    link.OpenLink(1);
  }

  std::vector<std::string> Requests() const { return port.Requests(); }

  ScriptedController controller;
  carousel::SessionState state;
  carousel::Carousel carousel{link, keyboard, state};
  SessionContext session{screen, keyboard, link, carousel, state, true};
};

}  // namespace session::testing
