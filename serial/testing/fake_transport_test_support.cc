/*
 * Simulates a serial line in memory, driven only by a ManualLineClock. Scheduled bytes sit in a
 * deque sorted by instant. A repeating flood is turned into arrivals lazily by Due. The loss and
 * stop instants take effect once the clock reaches them. Waits never sleep: WaitForInput and Idle
 * loop on JumpToNext, which moves the clock to the earliest future event or to the deadline. Read
 * takes bytes whose instant has passed, Discard drops them and skips flood chunks already due, and
 * WriteAll records bytes and calls the write hook unless the line is lost.
 */
#include "serial/testing/fake_transport_test_support.h"

#include <algorithm>

namespace serial {

// Adds the time elapsed since the clock's zero instant to a fixed start, so wall time moves in
// step with Now; at Ms() == 1500 it is 1.5 s past the start.
std::chrono::system_clock::time_point ManualLineClock::WallNow() {
  // 2026-12-12T10:00:00Z.
  constexpr std::chrono::seconds kStart{1'796'983'200};
  return std::chrono::system_clock::time_point(kStart) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - Instant{});
}

void FakeTransport::Arrive(std::string bytes, std::optional<Instant> at) {
  // An empty chunk would still wake JumpToNext at its instant with nothing to read, so it is not
  // stored.
  if (bytes.empty()) return;
  const Instant when = at.value_or(clock_.Now());
  // Kept in order of arrival; equal instants keep the order they were given.
  auto place = std::find_if(arrivals_.begin(), arrivals_.end(), [&](const auto& a) { return a.first > when; });
  arrivals_.insert(place, {when, std::move(bytes)});
}

void FakeTransport::Flood(std::string chunk, Instant from, Millis every) {
  floodChunk_ = std::move(chunk);
  floodNext_ = from;
  // At least 1 ms, so the divisions in Waiting and Discard never divide by zero and the loop in
  // Due always moves forward.
  floodEvery_ = std::max(every, Millis{1});
}

void FakeTransport::Lose(std::optional<Instant> at) { lostAt_ = at.value_or(clock_.Now()); }

void FakeTransport::Due() {
  // Only as many chunks as a reader could want at once: the rest stay due.
  int made = 0;
  // Chunks past the cap of 64 are not lost: floodNext_ stays at or before now, so the next Due
  // goes on from there.
  while (!floodChunk_.empty() && floodNext_ <= clock_.Now() && made < 64) {
    Arrive(floodChunk_, floodNext_);
    floodNext_ += floodEvery_;
    ++made;
  }
}

std::size_t FakeTransport::Waiting() const {
  std::size_t bytes = 0;
  for (const auto& [at, chunk] : arrivals_) {
    if (at <= clock_.Now()) bytes += chunk.size();
  }
  if (!floodChunk_.empty() && floodNext_ <= clock_.Now()) {
    // Also counts flood chunks that are due but not yet moved: with next at 100, every 10 and now
    // 125, (25 / 10) + 1 = 3 chunks, at 100, 110 and 120.
    bytes += floodChunk_.size() * static_cast<std::size_t>((clock_.Now() - floodNext_) / floodEvery_ + 1);
  }
  return bytes;
}

bool FakeTransport::JumpToNext(Instant deadline, bool forInput) {
  std::optional<Instant> next;
  const auto consider = [&](std::optional<Instant> at) {
    // Only instants strictly after now are kept, since earlier ones have already taken effect; the
    // earliest wins.
    if (at && *at > clock_.Now() && (!next || *at < *next)) next = at;
  };
  if (forInput) {
    // The front is the earliest arrival because Arrive keeps the deque sorted.
    if (!arrivals_.empty()) consider(arrivals_.front().first);
    if (!floodChunk_.empty()) consider(floodNext_);
    consider(lostAt_);
  }
  // The stop counts for both kinds of wait, so Idle wakes only for the stop or the deadline.
  consider(stopAt_);
  // With nothing due before the deadline, the clock goes to the deadline; AdvanceTo never moves it
  // back.
  if (!next || *next > deadline) {
    clock_.AdvanceTo(deadline);
    return false;
  }
  clock_.AdvanceTo(*next);
  return true;
}

Waited FakeTransport::WaitForInput(Instant deadline, OperatorStop& stop) {
  for (;;) {
    Due();
    // Due runs first so flood chunks count. A lost line counts as ready, so the reader learns of
    // the loss from Read, and either of these wins over a stop that falls at the same instant.
    if (Lost() || Waiting() > 0) return Waited::Ready;
    if (stop.Requested()) return Waited::Stopped;
    if (!JumpToNext(deadline, true)) return Waited::Deadline;
  }
}

Waited FakeTransport::Idle(Instant deadline, OperatorStop& stop) {
  for (;;) {
    if (stop.Requested()) return Waited::Stopped;
    if (!JumpToNext(deadline, false)) return Waited::Deadline;
  }
}

Received FakeTransport::Read(char* into, std::size_t most) {
  Due();
  std::size_t got = 0;
  // Only arrivals whose instant has passed are taken; a chunk read in part keeps its rest at the
  // front for the next call.
  while (got < most && !arrivals_.empty() && arrivals_.front().first <= clock_.Now()) {
    std::string& chunk = arrivals_.front().second;
    const std::size_t take = std::min(most - got, chunk.size());
    chunk.copy(into + got, take);
    got += take;
    chunk.erase(0, take);
    if (chunk.empty()) arrivals_.pop_front();
  }
  // Loss is reported only when no bytes came, so bytes still queued are read before the loss
  // shows.
  return Received{got, got == 0 && Lost()};
}

// A write completes at once, so the clock never moves here.
Sent FakeTransport::WriteAll(std::string_view bytes, Instant /*deadline*/, OperatorStop& /*stop*/) {
  if (Lost()) return Sent::Lost;
  written_.append(bytes);
  if (onWrite_) onWrite_(bytes);
  return Sent::All;
}

Discarded FakeTransport::Discard() {
  // Counted even when the line is lost.
  ++discards_;
  if (Lost()) return Discarded{0, true};
  const std::size_t dropped = Waiting();
  // What is still on its way stays on its way.
  while (!arrivals_.empty() && arrivals_.front().first <= clock_.Now()) arrivals_.pop_front();
  if (!floodChunk_.empty() && floodNext_ <= clock_.Now()) {
    // Moves the flood to its first instant after now: with next at 100, every 10 and now 125, it
    // becomes 100 + 10 × 3 = 130.
    floodNext_ += floodEvery_ * ((clock_.Now() - floodNext_) / floodEvery_ + 1);
  }
  return Discarded{dropped, false};
}

}  // namespace serial
