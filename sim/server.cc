#include "sim/server.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "sim/line_check.h"

namespace sim {

Server::Server(SimLine& line, CarouselModel& model, Controller& controller, EventLog& log,
               const ServeSettings& settings)
    : line_(line),
      model_(model),
      controller_(controller),
      log_(log),
      settings_(settings),
      start_(std::chrono::steady_clock::now()) {}

Millis Server::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void Server::Run(int stopFd) {
  for (;;) {
    pollfd fds[3] = {{stopFd, POLLIN, 0}, {line_.fd, POLLIN, 0}, {line_.watchFd, POLLIN, 0}};
    const nfds_t count = line_.watchFd >= 0 ? 3 : 2;
    if (poll(fds, count, -1) < 0) continue;  // a signal: the stop pipe says whether to end
    if (fds[0].revents != 0) return;
    if (count == 3 && (fds[2].revents & POLLIN) != 0) WatchSlave();
    if ((fds[1].revents & POLLIN) != 0) {
      ReadLine();
    } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
      // Nobody on the other end: look again later rather than spin.
      pollfd stop{stopFd, POLLIN, 0};
      poll(&stop, 1, 100);
    }
  }
}

void Server::WatchSlave() {
  alignas(inotify_event) char buffer[4096];
  ssize_t size;
  while ((size = read(line_.watchFd, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if ((event->mask & IN_OPEN) != 0 && openers_++ == 0) log_.Note("program attached");
      if ((event->mask & IN_CLOSE) != 0 && openers_ > 0 && --openers_ == 0) {
        // The program's exclusive open outlives its close; drop it so that
        // the next run can open the line.
        ioctl(line_.ownSlaveFd, TIOCNXCL);
        log_.Note("program detached");
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
}

void Server::ReadLine() {
  char buffer[512];
  const ssize_t size = read(line_.fd, buffer, sizeof buffer);
  if (size <= 0) return;
  for (const std::string& request : framer_.Feed(std::string_view(buffer, size))) {
    Handle(request);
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

void Server::Handle(const std::string& request) {
  const double arrived = Seconds();
  if (!LineUsable()) {
    log_.Exchange(arrived, request, std::nullopt, "line settings differ");
    ++linesHandled_;
    return;
  }
  std::optional<std::string> reply = controller_.Answer(request, Now());
  ReportEvents();
  if (reply) {
    // A pseudo-terminal hands over the request at once; on a real line its
    // last byte (the CR) would only now be arriving.
    std::this_thread::sleep_for(LineTime(request.size() + 1) +
                                std::chrono::milliseconds(settings_.scanMs + settings_.delayMs));
    Send(*reply);
  }
  log_.Exchange(arrived, request, reply);
  ++linesHandled_;
}

void Server::ReportEvents() {
  for (const ModelEvent& event : model_.TakeEvents()) log_.Event(Seconds(), event.kind, event.detail);
}

std::chrono::nanoseconds Server::LineTime(std::size_t bytes) const {
  if (settings_.lineRate <= 0) return std::chrono::nanoseconds(0);
  // Eleven bits a byte: start, eight data, parity, stop.
  return std::chrono::nanoseconds(11'000'000'000LL / settings_.lineRate) * static_cast<int64_t>(bytes);
}

void Server::Send(const std::string& bytes) {
  if (settings_.lineRate <= 0) {
    if (write(line_.fd, bytes.data(), bytes.size()) < 0) return;  // nobody reads: the bytes are lost
    return;
  }
  const auto perByte = LineTime(1);
  auto due = std::chrono::steady_clock::now();
  for (char byte : bytes) {
    due += perByte;
    std::this_thread::sleep_until(due);
    if (write(line_.fd, &byte, 1) < 0) return;
  }
}

}  // namespace sim
