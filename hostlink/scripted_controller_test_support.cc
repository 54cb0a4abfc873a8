/*
 * Plays a carousel controller at the far end of the fake port and records what the link sends it.
 * ScriptedLinkBench installs Respond as the port's responder. Each frame the link writes is logged
 * with the clock tick it arrived at, then handed to ScriptedController::Answer. Answer runs any
 * action registered for the request and then picks a reply. Mark restarts the record, and Requests
 * and Trace read it back. The constructor opens the link and then calls Mark, so a test's record
 * starts empty with ticks counted from that point.
 */
#include "hostlink/scripted_controller_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace hostlink::testing {

namespace {
// std::stoul throws on text that does not start with a number, and the cast keeps only the low 16
// bits of what it parses.
uint16_t Number(const std::string& text) { return static_cast<uint16_t>(std::stoul(text)); }

/// A data word as the controller writes it: five digits, leading zeros kept.
std::string FiveDigits(uint16_t value) {
  char text[8];
  // "%05u" pads to five digits, so 123 becomes "00123"; 65535 still fits the buffer with its NUL.
  std::snprintf(text, sizeof text, "%05u", unsigned{value});
  return text;
}
}  // namespace

std::string ScriptedController::Answer(const std::string& frame) {
  // Drops the frame's last byte, the CR, so requests are looked up by their text alone.
  const std::string request = frame.substr(0, frame.size() - 1);
  // The action runs before the reply is chosen, so it can change the words or replies that this
  // same request then sees.
  if (auto a = actions_.find(request); a != actions_.end()) a->second();
  const std::string reply = ReplyTo(request);
  // An empty reply means silence: no CR LF is added, so the link's read ends with nothing.
  return reply.empty() ? std::string() : reply + "\r\n";
}

std::string ScriptedController::ReplyTo(const std::string& request) {
  if (auto r = replies_.find(request); r != replies_.end()) {
    std::string reply = r->second.front();
    // The last reply is never popped and repeats from then on: ReplySequence("RD 2", {"0", "1"})
    // answers "0", then "1" every time after.
    if (r->second.size() > 1) r->second.pop_front();
    return reply;
  }
  if (request == "CR") return "CC";
  // "RD DM6" reads words_[6]; a word never set reads 0, because operator[] inserts it.
  if (request.rfind("RD DM", 0) == 0) return FiveDigits(words_[Number(request.substr(5))]);
  if (request.rfind("WR DM", 0) == 0) {
    const std::string rest = request.substr(5);
    const std::size_t blank = rest.find(' ');
    // "WR DM6 123" leaves rest as "6 123", with the blank at index 1, so words_[6] becomes 123.
    words_[Number(rest.substr(0, blank))] = Number(rest.substr(blank + 1));
    return "OK";
  }
  // These four read "1" and every other "RD " request reads "0". The "RD DM" test above must come
  // first, or data reads would get "0".
  if (request == "RD 1915" || request == "RD 2" || request == "RD T13" || request == "RD T14") return "1";
  if (request.rfind("RD ", 0) == 0) return "0";
  return "OK";
}

// Requests other than CR, RD and WR DM, such as "ST 5", get "OK".
ScriptedLinkBench::ScriptedLinkBench(int rows, int64_t startMs) : FakeLinkBench(rows, startMs) {
  port.SetResponder([this](const std::string& frame) { return Respond(frame); });
  link.OpenLink(kPort);
  Mark();
}

void ScriptedLinkBench::Mark() {
  sent_.clear();
  port.ClearLog();
  // Trace measures the first request's gap from this tick.
  markTicks_ = clock.Ticks();
}

std::vector<std::string> ScriptedLinkBench::Requests() const {
  std::vector<std::string> texts;
  for (const Sent& s : sent_) texts.push_back(s.request);
  return texts;
}

std::vector<std::string> ScriptedLinkBench::Trace() const {
  // The stamp is left out when no tick passed, so requests in the same tick show bare.
  auto stamp = [](int64_t ticks) { return ticks > 0 ? "[" + std::to_string(ticks) + "] " : std::string(); };
  std::vector<std::string> lines;
  int64_t last = markTicks_;
  for (const Sent& s : sent_) {
    // Mark at tick 10 and requests at 12 and 12, with the clock now at 15, trace as "[2] CR",
    // "CR", "[3] end".
    lines.push_back(stamp(s.tick - last) + s.request);
    last = s.tick;
  }
  lines.push_back(stamp(clock.Ticks() - last) + "end");
  return lines;
}

std::string ScriptedLinkBench::Respond(const std::string& frame) {
  const std::string request = frame.substr(0, frame.size() - 1);
  // The request is logged before the limit check, so the runaway request itself is in the record.
  sent_.push_back(Sent{request, clock.Ticks()});
  if (sent_.size() > kRunawayLimit) {
    ADD_FAILURE() << "runaway poll on " << request;
    // The abort makes SendCommand stop sending and WaitRelay return, ending the loop while the
    // test carries on to report the failure.
    keyboard.RequestAbort();
  }
  return controller.Answer(frame);
}

std::vector<std::string> Times(int count, const std::string& line) {
  return std::vector<std::string>(static_cast<std::size_t>(count), line);
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> RequestsFrom(const std::vector<std::string>& requests, std::size_t from) {
  // A start past the end is clamped, giving an empty list rather than an iterator out of range.
  return std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())),
                                  requests.end());
}

}  // namespace hostlink::testing
