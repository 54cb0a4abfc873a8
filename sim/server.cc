/*
 * Serves request lines from a ServedLine to the Controller, one at a time and in arrival order.
 * ReadLine frames incoming bytes into a bounded queue. Run takes the queue's front to Handle,
 * which gets the controller's answer, pauses for line, scan and delay time, then lets Send write
 * the reply byte by byte at the line rate. Every wait goes through WaitOnce, so input is still
 * read and attachments are still watched while a reply is pending. A detach clears the queue and
 * makes the reply in progress undelivered, with trace entries kept in request order.
 */
#include "sim/server.h"

#include <algorithm>

namespace sim {

namespace {

// Reasons written into the trace for requests and replies that never reach the program.
constexpr std::string_view kProgramGone = "the program had gone";
constexpr std::string_view kStopped = "the simulator stopped";
constexpr std::string_view kQueueFull = "more requests waited than the controller takes";

}  // namespace

Server::Server(ServedLine& line, CarouselModel& model, Controller& controller, EventLog& log,
               const ServeSettings& settings)
    : line_(line),
      model_(model),
      controller_(controller),
      log_(log),
      settings_(settings),
      start_(Clock::now()) {}

// Milliseconds since the Server was built; this is the time the controller is asked at.
Millis Server::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

// Queued requests are answered before waiting again. A wait without a deadline ends only on stop,
// input or a change.
void Server::Run() {
  while (!stopping_) {
    if (!queue_.empty()) {
      const Pending next = std::move(queue_.front());
      queue_.pop_front();
      TraceDropped();  // the queue has room again: the drops so far are counted now
      Handle(next);
      continue;
    }
    if (WaitOnce(std::nullopt) == Woken::Stop) stopping_ = true;
  }
  // On stop, the pending overflow count and every still-queued request get their trace entries.
  TraceDropped();
  DropQueue(kStopped);
}

// Handling input and changes inside each wait keeps reading and detach detection alive during
// pauses.
Woken Server::WaitOnce(std::optional<Clock::time_point> until) {
  const Woken woken = line_.Wait(until);
  if (woken == Woken::Change) TakeAttachments();
  if (woken == Woken::Input) ReadLine();
  return woken;
}

// A detach seen in any wait bumps detaches_, so comparing it with the snapshot ends the pause as
// Detached. Input and changes just loop back until the deadline.
Server::Interrupted Server::Pause(Clock::time_point until) {
  const uint64_t detachesBefore = detaches_.load();
  for (;;) {
    if (detaches_.load() != detachesBefore) return Interrupted::Detached;
    switch (WaitOnce(until)) {
      case Woken::Stop:
        stopping_ = true;
        return Interrupted::Stopped;
      case Woken::Time:
        return Interrupted::No;
      case Woken::Change:
      case Woken::Input:
        break;
    }
  }
}

// occupied says whether another program is already on the line after the last one went.
void Server::TakeAttachments() {
  const Attachments seen = line_.Look();
  for (const std::string& note : seen.notes) log_.Note(note);
  if (seen.attached) log_.Note("program attached");
  if (seen.detached) Detach(!seen.occupied);
}

void Server::Detach(bool emptyLine) {
  // Bytes for the program that it never read, and bytes from it not yet framed.
  const std::size_t unread = line_.DropLeftovers(emptyLine);
  TraceDropped();
  const std::size_t queued = queue_.size();
  const std::size_t partial = framer_.DropPartial() + unread;
  abandoned_ += queued;
  queue_.clear();
  // A reply being made is traced first: the replies keep their requests' order.
  if (!answering_) TraceAbandoned();
  ++detaches_;
  log_.Note(queued == 0 && partial == 0
                ? std::string("program detached")
                : "program detached: dropped " + std::to_string(queued) + " queued requests and " +
                      std::to_string(partial) + " bytes of unfinished input");
  // Someone came after the one who went, so the newcomer is noted as attached.
  if (!emptyLine) log_.Note("program attached");
}

// Gives each abandoned request one dropped entry and counts it as handled.
void Server::TraceAbandoned() {
  for (; abandoned_ > 0; --abandoned_) {
    log_.Reply(Seconds(), std::nullopt, "dropped: " + std::string(kProgramGone));
    ++linesHandled_;
  }
}

void Server::DropQueue(std::string_view why) {
  for (; !queue_.empty(); queue_.pop_front()) {
    log_.Reply(Seconds(), std::nullopt, "dropped: " + std::string(why));
    ++linesHandled_;
  }
}

// Read does not wait; bytes past 512 stay in the line and are read on the next Input wake.
void Server::ReadLine() {
  char buffer[512];
  const std::size_t size = line_.Read(buffer, sizeof buffer);
  if (size == 0) return;
  for (std::string& request : framer_.Feed(std::string_view(buffer, size))) {
    // Requests beyond kMostQueued get no request entry and are only counted. The note is logged
    // once, while droppedTotal_ is still zero.
    if (queue_.size() >= kMostQueued) {
      if (droppedTotal_.load() == 0) {
        log_.Note("request queue full: requests beyond " + std::to_string(kMostQueued) +
                  " waiting are dropped and counted in the trace");
      }
      ++dropped_;
      ++droppedTotal_;
      continue;
    }
    // Earlier drops are traced before this request, so the trace keeps arrival order.
    TraceDropped();
    log_.Request(Seconds(), request);
    // Line settings are judged as the request arrives and stored with it.
    queue_.push_back({std::move(request), LineUsable()});
  }
}

void Server::TraceDropped() {
  if (dropped_ == 0) return;
  log_.Dropped(Seconds(), dropped_, kQueueFull);
  dropped_ = 0;
}

// Logs only when the description or the match changes; no settings means every byte arrives as
// sent.
bool Server::LineUsable() {
  const std::optional<LineCheck> settings = line_.HostSettings();
  if (!settings) return true;
  const LineCheck& check = *settings;
  const std::string state = check.description + (check.matches ? "" : " (garbled)");
  if (state != lastLineState_) {
    log_.Note(check.matches ? "host line " + check.description
                            : "host line " + check.description +
                                  ": requests arrive garbled and get no answer");
    lastLineState_ = state;
  }
  return check.matches;
}

void Server::Handle(const Pending& pending) {
  // A request sent with mismatched settings is garbled on a real line, so it gets no answer, only
  // a trace entry.
  if (!pending.usable) {
    log_.Reply(Seconds(), std::nullopt, "line settings differ");
    ++linesHandled_;
    return;
  }
  answering_ = true;
  const std::optional<std::string> reply = controller_.Answer(pending.request, Now());
  ReportEvents();
  Interrupted interrupted = Interrupted::No;
  // No reply means the controller stays silent: there is no pause, and the trace records no reply.
  if (reply) {
    // A pseudo-terminal hands over the request at once; on a real line its
    // last byte (the CR) would only now be arriving.
    interrupted = Pause(Clock::now() + LineTime(pending.request.size() + 1) +
                        std::chrono::milliseconds(settings_.scanMs + settings_.delayMs +
                                                  controller_.LastLateness()));
    if (interrupted == Interrupted::No) interrupted = Send(*reply);
  }
  switch (interrupted) {
    case Interrupted::No:
      log_.Reply(Seconds(), reply, {}, controller_.LastFaults());
      break;
    case Interrupted::Stopped:
      log_.Undelivered(Seconds(), *reply, kStopped);
      break;
    case Interrupted::Detached:
      log_.Undelivered(Seconds(), *reply, kProgramGone);
      break;
  }
  ++linesHandled_;
  answering_ = false;
  // Requests abandoned while answering are traced now, after this reply.
  TraceAbandoned();
}

void Server::ReportEvents() {
  for (const ModelEvent& event : model_.TakeEvents()) log_.Event(Seconds(), event.kind, event.detail);
}

std::chrono::nanoseconds Server::LineTime(std::size_t bytes) const {
  // A line rate of 0 or less means no line timing, so Send writes the whole reply at once.
  if (settings_.lineRate <= 0) return std::chrono::nanoseconds(0);
  // Eleven bits a byte: start, eight data, parity, stop.
  return std::chrono::nanoseconds(11'000'000'000LL / settings_.lineRate) * static_cast<int64_t>(bytes);
}

Server::Interrupted Server::Send(const std::string& bytes) {
  // A program that has just gone may not have been noticed yet.
  const uint64_t detachesBefore = detaches_.load();
  TakeAttachments();
  if (detaches_.load() != detachesBefore) return Interrupted::Detached;
  if (settings_.lineRate <= 0) {
    line_.Write(bytes);
    return Interrupted::No;
  }
  const auto perByte = LineTime(1);
  auto due = Clock::now();
  for (char byte : bytes) {
    // Each byte falls due one byte time after the previous due time, not after the wait, so
    // overruns do not add up. A stop or detach mid-reply leaves the rest unwritten.
    due += std::chrono::duration_cast<Clock::duration>(perByte);
    if (const Interrupted interrupted = Pause(due); interrupted != Interrupted::No) return interrupted;
    line_.Write(std::string_view(&byte, 1));
  }
  return Interrupted::No;
}

}  // namespace sim
