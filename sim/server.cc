#include "sim/server.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "sim/line_check.h"

namespace sim {

namespace {

constexpr std::string_view kProgramGone = "the program had gone";
constexpr std::string_view kStopped = "the simulator stopped";

}  // namespace

Server::Server(SimLine& line, CarouselModel& model, Controller& controller, EventLog& log,
               const ServeSettings& settings)
    : line_(line),
      model_(model),
      controller_(controller),
      log_(log),
      settings_(settings),
      start_(Clock::now()) {}

Millis Server::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

void Server::Run(int stopFd) {
  stopFd_ = stopFd;
  while (!stopping_) {
    if (!queue_.empty()) {
      const Pending next = std::move(queue_.front());
      queue_.pop_front();
      Handle(next);
      continue;
    }
    pollfd fds[3] = {{stopFd, POLLIN, 0}, {line_.fd, POLLIN, 0}, {line_.watchFd, POLLIN, 0}};
    const nfds_t count = line_.watchFd >= 0 ? 3 : 2;
    if (poll(fds, count, -1) < 0) continue;  // a signal: the stop pipe says whether to end
    if (fds[0].revents != 0) break;
    if (count == 3 && (fds[2].revents & POLLIN) != 0) WatchSlave();
    if ((fds[1].revents & POLLIN) != 0) {
      ReadLine();
    } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
      // Nobody on the other end: look again later rather than spin.
      pollfd stop{stopFd, POLLIN, 0};
      poll(&stop, 1, 100);
    }
  }
  DropQueue(kStopped);
}

Server::Interrupted Server::Pause(Clock::time_point until) {
  const uint64_t detachesBefore = detaches_.load();
  bool lineOpen = true;
  for (;;) {
    if (detaches_.load() != detachesBefore) return Interrupted::Detached;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {lineOpen ? line_.fd : -1, POLLIN, 0}, {line_.watchFd, POLLIN, 0}};
    const int ready = poll(fds, line_.watchFd >= 0 ? 3 : 2, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready < 0) continue;  // a signal: the stop pipe says whether to end
    if (fds[0].revents != 0) {
      stopping_ = true;
      return Interrupted::Stopped;
    }
    if ((fds[2].revents & POLLIN) != 0) WatchSlave();
    if ((fds[1].revents & POLLIN) != 0) {
      ReadLine();
    } else if (fds[1].revents != 0) {
      lineOpen = false;  // hung up: nothing to take in until the wait is over
    }
    if (ready == 0 && Clock::now() >= until) return Interrupted::No;
  }
}

void Server::WatchSlave() {
  alignas(inotify_event) char buffer[4096];
  ssize_t size;
  bool detached = false;
  while ((size = read(line_.watchFd, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_OPEN) != 0 && openers_++ == 0 && !detached) log_.Note("program attached");
      if ((event->mask & IN_CLOSE) != 0 && openers_ > 0 && --openers_ == 0) detached = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  // A program that came at once after the one that went may have sent its
  // first bytes already: the line is only emptied when nobody is on it.
  if (detached) Detach(openers_ == 0);
}

void Server::Detach(bool emptyLine) {
  // The program's exclusive open outlives its close; drop it so that the
  // next run can open the line.
  ioctl(line_.ownSlaveFd, TIOCNXCL);
  // Bytes for the program that it never read, and bytes from it not yet framed.
  tcflush(line_.ownSlaveFd, TCIFLUSH);
  std::size_t unread = 0;
  char buffer[512];
  if (emptyLine) {
    // A program that attaches between the look at the watch and this drain
    // loses what it sent so far, and sends it again as after any silence.
    for (ssize_t size; (size = read(line_.fd, buffer, sizeof buffer)) > 0;) unread += static_cast<std::size_t>(size);
  }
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
  if (!emptyLine) log_.Note("program attached");
}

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

void Server::ReadLine() {
  char buffer[512];
  const ssize_t size = read(line_.fd, buffer, sizeof buffer);
  if (size <= 0) return;
  for (std::string& request : framer_.Feed(std::string_view(buffer, static_cast<std::size_t>(size)))) {
    log_.Request(Seconds(), request);
    queue_.push_back({std::move(request), LineUsable()});
  }
}

bool Server::LineUsable() {
  if (!line_.isPty) return true;  // a real port was set up by us
  termios settings{};
  if (tcgetattr(line_.fd, &settings) != 0) return true;
  const LineCheck check = CheckLineSettings(settings);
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
  if (!pending.usable) {
    log_.Reply(Seconds(), std::nullopt, "line settings differ");
    ++linesHandled_;
    return;
  }
  answering_ = true;
  const std::optional<std::string> reply = controller_.Answer(pending.request, Now());
  ReportEvents();
  Interrupted interrupted = Interrupted::No;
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
  TraceAbandoned();
}

void Server::ReportEvents() {
  for (const ModelEvent& event : model_.TakeEvents()) log_.Event(Seconds(), event.kind, event.detail);
}

std::chrono::nanoseconds Server::LineTime(std::size_t bytes) const {
  if (settings_.lineRate <= 0) return std::chrono::nanoseconds(0);
  // Eleven bits a byte: start, eight data, parity, stop.
  return std::chrono::nanoseconds(11'000'000'000LL / settings_.lineRate) * static_cast<int64_t>(bytes);
}

Server::Interrupted Server::Send(const std::string& bytes) {
  // A program that has just gone may not have been noticed yet.
  if (line_.watchFd >= 0) {
    const uint64_t detachesBefore = detaches_.load();
    WatchSlave();
    if (detaches_.load() != detachesBefore) return Interrupted::Detached;
  }
  if (settings_.lineRate <= 0) {
    if (write(line_.fd, bytes.data(), bytes.size()) < 0) return Interrupted::No;  // nobody reads: lost
    return Interrupted::No;
  }
  const auto perByte = LineTime(1);
  auto due = Clock::now();
  for (char byte : bytes) {
    due += std::chrono::duration_cast<Clock::duration>(perByte);
    if (const Interrupted interrupted = Pause(due); interrupted != Interrupted::No) return interrupted;
    if (write(line_.fd, &byte, 1) < 0) return Interrupted::No;
  }
  return Interrupted::No;
}

}  // namespace sim
