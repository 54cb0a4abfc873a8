#include "serial/policy/reply_line.h"

#include <utility>

namespace serial {

namespace {

class SystemClocks : public LineClock {
 public:
  Instant Now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point WallNow() override { return std::chrono::system_clock::now(); }
};

}  // namespace

LineClock& SystemLineClock() {
  static SystemClocks clocks;
  return clocks;
}

ReplyLine::ReplyLine(std::unique_ptr<LineTransport> transport, OperatorStop& stop, LineClock& clock, Millis latency)
    : transport_(std::move(transport)), stop_(&stop), clock_(clock), latency_(latency) {}

void ReplyLine::NoteLoss() {
  lost_ = true;
  if (!lostAt_) lostAt_ = clock_.WallNow();
  if (loss_ && !loss_->at) loss_->at = lostAt_;
}

Waited ReplyLine::WaitForInput(Instant deadline) {
  // A stop that came before the wait ends it too: its handle may have been
  // taken in by an earlier look.
  if (stop_->Requested()) return Waited::Stopped;
  return transport_->WaitForInput(deadline, *stop_);
}

bool ReplyLine::TakeIn() {
  char buffer[256];
  const Received got = transport_->Read(buffer, sizeof buffer);
  pending_.append(buffer, got.bytes);
  if (got.lost) NoteLoss();
  return !got.lost;
}

void ReplyLine::DiscardAll() {
  CountDropped(pending_.size());
  pending_.clear();
  if (lost_) return;
  const Discarded discarded = transport_->Discard();
  CountDropped(discarded.bytes);
  if (discarded.lost) NoteLoss();
}

void ReplyLine::Purge() {
  if (guard_.Owed() && !lost_) {
    // A reply that comes after its read gave up would otherwise land in the
    // next request's read and be taken for that request's answer: the
    // discard below only drops what has already arrived. So the late bytes
    // are let in and dropped first, until every request has had its reply or
    // the line stayed quiet long enough (LateReplyGuard says how long).
    const Instant began = clock_.Now();
    for (;;) {
      if (!pending_.empty()) {
        guard_.Heard(pending_, clock_.Now());
        CountDropped(pending_.size());
        pending_.clear();
      }
      if (!guard_.Owed()) break;
      // Checked here as well as in the wait: a line that never stops
      // talking always has input, so only the clock ends the drain.
      const Instant deadline = guard_.DrainDeadline(began);
      if (clock_.Now() >= deadline) break;
      if (WaitForInput(deadline) != Waited::Ready || !TakeIn()) break;
    }
  }
  guard_.Cleared();
  replyCutShort_ = false;
  DiscardAll();
}

std::string ReplyLine::TakeStray(std::size_t& total) {
  // What came since the last read. Only so much is looked at: a line that
  // never stops talking cannot hold the link here.
  std::string stray;
  total = 0;
  const auto keep = [&](std::string_view bytes) {
    total += bytes.size();
    if (stray.size() < kLongestStray) stray.append(bytes.substr(0, kLongestStray - stray.size()));
  };
  keep(pending_);
  pending_.clear();
  char buffer[256];
  while (total <= kLongestStray) {
    const Received got = transport_->Read(buffer, sizeof buffer);
    keep(std::string_view(buffer, got.bytes));
    if (got.lost) NoteLoss();
    if (got.lost || got.bytes == 0) break;
  }
  DiscardAll();
  if (total > 0) guard_.Heard(stray, clock_.Now());
  return stray;
}

std::string ReplyLine::DropStray() {
  if (replyCutShort_ || lost_) {
    Purge();
    return {};
  }
  // A complete reply is the late answer to the request just sent; anything
  // else is noise.
  std::size_t total = 0;
  std::string stray = TakeStray(total);
  if (total == 0) return {};
  if (total == stray.size() && EndsInCrLf(stray)) return stray;
  CountDropped(total);
  return {};
}

std::string ReplyLine::AwaitLateReply() {
  if (replyCutShort_ || lost_ || !guard_.Owed()) return DropStray();
  // The answer to a write that comes after its read is still that write's:
  // it is let in for as long as the purge before a new request would wait
  // for it, and read on to its end while its bytes keep coming.
  const Instant began = clock_.Now();
  Instant last = began;
  while (!EndsInCrLf(pending_) && pending_.size() < kLongestStray) {
    const Instant deadline =
        pending_.empty() ? guard_.DrainDeadline(began) : std::min(began + kLongestDrain, last + kByteGap);
    if (clock_.Now() >= deadline) break;
    if (WaitForInput(deadline) != Waited::Ready || !TakeIn()) break;
    last = clock_.Now();
  }
  std::size_t total = 0;
  std::string stray = TakeStray(total);
  CountDropped(total - stray.size());
  return stray;
}

bool ReplyLine::LookForLoss() {
  if (!lost_ && transport_->Gone()) NoteLoss();
  return lost_;
}

bool ReplyLine::Write(std::string_view bytes) {
  if (lost_) return false;
  guard_.Wrote();
  const Sent sent = transport_->WriteAll(bytes, clock_.Now() + kWriteTimeout, *stop_);
  if (sent == Sent::Lost) NoteLoss();
  return sent == Sent::All;
}

std::string ReplyLine::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  const Millis whole = timeout + latency_;
  ReplyRead reply(clock_.Now(), whole, maxBytes);
  // Byte by byte, so that the read ends right at CR LF and what follows
  // stays for later. The controller ends its reply with CR LF: once that has
  // come, waiting out the time-out would only slow every transaction down.
  const auto takePending = [&] {
    std::size_t taken = 0;
    const Instant now = clock_.Now();
    while (taken < pending_.size() && !reply.Done()) reply.Take(std::string_view(&pending_[taken++], 1), now);
    pending_.erase(0, taken);
  };
  takePending();
  while (!reply.Done() && !lost_) {
    if (WaitForInput(reply.Deadline()) != Waited::Ready) break;
    const bool alive = TakeIn();
    takePending();
    if (!alive) break;
    // Bytes that keep coming, or a server's commands that carry no data,
    // never move the end past what the reply's rules allow.
    if (!reply.Done() && clock_.Now() >= reply.Deadline()) break;
  }
  // A lost line answers like a silent one: after the whole time-out, so a
  // caller that retries cannot turn into a busy loop.
  if (lost_ && !reply.Done() && !stop_->Requested()) transport_->Idle(reply.Deadline(), *stop_);
  const Instant ended = clock_.Now();
  guard_.Heard(reply.Bytes(), ended);
  guard_.ReadEnded(ended, whole);
  replyCutShort_ = !lost_ && !reply.Bytes().empty() && !reply.Done();
  return reply.Bytes();
}

}  // namespace serial
