#include "serial/network_port.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <thread>

#include "serial/network_address.h"
#include "serial/poll_until.h"
#include "serial/reply_timing.h"

namespace serial {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

Deadline After(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

// Bounds the reading of what has already arrived, against a server that never stops sending.
constexpr int kMostBatchesPerPurge = 64;

}  // namespace

NetworkPort::NetworkPort(int fd, std::chrono::milliseconds latency, bool telnet)
    : fd_(fd), latency_(latency), telnet_(telnet) {}

NetworkPort::~NetworkPort() { close(fd_); }

bool NetworkPort::Pump(Deadline deadline) {
  if (gone_) return false;
  const short revents = PollUntil(fd_, POLLIN, deadline);
  if (revents == 0) return false;
  if ((revents & POLLIN) == 0) {
    Lose();  // reset or error without data
    return false;
  }
  char buffer[512];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    Lose();  // closed by the server, or reset
    return false;
  }
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  // The kernel's delayed acknowledgement would hold back a server that waits
  // for it before sending the next small segment (the reply behind a purge
  // answer): acknowledge at once.
  QuickAck();
  if (!telnet_) {
    received_.append(bytes);
    return true;
  }
  received_ += codec_.Decode(bytes);
  // The server's requests are answered at once, whatever the caller waits for.
  if (std::string replies = codec_.TakeReplies(); !replies.empty()) SendAll(replies);
  return true;
}

void NetworkPort::Lose() {
  gone_ = true;
  if (!lostAt_) lostAt_ = std::chrono::system_clock::now();
  if (loss_ && !loss_->at) loss_->at = lostAt_;
}

void NetworkPort::QuickAck() {
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

bool NetworkPort::SendAll(std::string_view bytes) {
  const Deadline deadline = After(kWriteTimeout);
  while (!bytes.empty() && !gone_) {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Lose();
      return false;
    }
    if ((PollUntil(fd_, POLLOUT, deadline) & POLLOUT) == 0) return false;
  }
  return bytes.empty();
}

std::string NetworkPort::TakeArrived() {
  for (int batch = 0; batch < kMostBatchesPerPurge && Pump(std::chrono::steady_clock::now()); ++batch) {
  }
  std::string arrived;
  arrived.swap(received_);
  return arrived;
}

void NetworkPort::Purge() {
  // As on a direct line: a reply still owed to an earlier request is let in
  // and dropped first, so that it is never taken for the next one's answer.
  if (guard_.Owed()) {
    const Deadline began = std::chrono::steady_clock::now();
    while (guard_.Owed() && Pump(guard_.DrainDeadline(began))) {
      guard_.Heard(received_, std::chrono::steady_clock::now());
      CountDropped(received_.size());
      received_.clear();
    }
  }
  guard_.Cleared();
  replyCutShort_ = false;
  CountDropped(TakeArrived().size());
  if (telnet_) {
    codec_.TakeComPortAnswers();  // purge answers and the like: nothing waits for them
    SendAll(TelnetCodec::PurgeCommand());
  }
}

std::string NetworkPort::DropStray() {
  if (replyCutShort_) {
    Purge();
    return {};
  }
  // A complete reply that came since the last read is the late answer to
  // the request just sent; anything else is noise.
  const std::string pending = TakeArrived();
  if (telnet_) {
    codec_.TakeComPortAnswers();
    SendAll(TelnetCodec::PurgeCommand());
  }
  if (pending.empty()) return {};
  guard_.Heard(pending, std::chrono::steady_clock::now());
  if (EndsInCrLf(pending)) return pending;
  CountDropped(pending.size());
  return {};
}

bool NetworkPort::Write(std::string_view bytes) {
  if (gone_) return false;
  guard_.Wrote();
  return telnet_ ? SendAll(codec_.EncodeData(bytes)) : SendAll(bytes);
}

std::string NetworkPort::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  const std::chrono::milliseconds wholeTimeout = timeout + latency_;
  ReplyRead reply(std::chrono::steady_clock::now(), wholeTimeout, maxBytes);
  for (;;) {
    // Byte by byte, so that the read ends right at CR LF and what follows
    // stays for later.
    std::size_t take = 0;
    const auto now = std::chrono::steady_clock::now();
    while (take < received_.size() && !reply.Done()) reply.Take(std::string_view(&received_[take++], 1), now);
    received_.erase(0, take);
    if (reply.Done() || !Pump(reply.Deadline())) break;
  }
  // A lost connection answers like a silent line: after the full time-out,
  // so a caller that retries cannot turn into a busy loop.
  if (gone_ && !reply.Done()) std::this_thread::sleep_until(reply.Deadline());
  const auto ended = std::chrono::steady_clock::now();
  guard_.Heard(reply.Bytes(), ended);
  guard_.ReadEnded(ended, wholeTimeout);
  replyCutShort_ = !gone_ && !reply.Bytes().empty() && !reply.Done();
  return reply.Bytes();
}

bool NetworkPort::StaysOpen(std::chrono::milliseconds span) {
  const Deadline until = After(span);
  while (Pump(until)) {
  }
  return !gone_;
}

int NetworkPort::Negotiate(const LineSettings& settings, std::chrono::milliseconds answerWait,
                           std::chrono::milliseconds settleWait) {
  if (!SendAll(codec_.Start(true))) return ECONNRESET;
  const Deadline answerBy = After(answerWait);
  while (codec_.ComPort() == TelnetCodec::OptionState::Asked) {
    if (!Pump(answerBy)) return gone_ ? ECONNRESET : ETIMEDOUT;
  }
  if (codec_.ComPort() == TelnetCodec::OptionState::Refused) return EPROTONOSUPPORT;

  // The purge goes last: the server handles commands in order, so once its
  // purge is answered every setting has been answered that ever will be (a
  // pseudo-terminal behind the server, for one, has no modem lines to set).
  if (!SendAll(TelnetCodec::LineSettingsCommands(settings) + TelnetCodec::PurgeCommand())) return ECONNRESET;
  const Deadline settleBy = After(settleWait);
  std::vector<ComPortAnswer> answers;
  bool purged = false;
  for (;;) {
    for (ComPortAnswer& answer : codec_.TakeComPortAnswers()) {
      purged = purged || answer.command == telnet::kPurgeData;
      answers.push_back(std::move(answer));
    }
    if (purged || !Pump(settleBy)) break;
  }
  if (gone_) return ECONNRESET;
  received_.clear();  // whatever came before the purge is stale
  return TelnetCodec::AnswersAgree(answers, settings) ? 0 : EINVAL;
}

OpenOutcome NetworkDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& /*stop*/) {
  const std::optional<NetworkAddress> address = ParseNetworkAddress(path);
  if (!address) return OpenOutcome{nullptr, EINVAL};

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int lookup = getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found); lookup != 0) {
    // Unknown or, for now, unreachable by the name service: to the
    // technician both are a host that is not there.
    return OpenOutcome{nullptr, ENXIO};
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> candidates(found, freeaddrinfo);

  int fd = -1;
  int error = ECONNREFUSED;
  const Deadline connectBy = After(waits_.connect);
  for (const addrinfo* candidate = found; candidate != nullptr && fd < 0; candidate = candidate->ai_next) {
    fd = socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    int result = connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 ? 0 : errno;
    if (result == EINPROGRESS) {
      socklen_t size = sizeof result;
      if ((PollUntil(fd, POLLOUT, connectBy) & (POLLOUT | POLLERR | POLLHUP)) == 0) {
        result = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) {
        result = errno;
      }
    }
    if (result != 0) {
      error = result;
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return OpenOutcome{nullptr, error};

  // Requests are single short lines: each must leave at once, not wait to be
  // merged with the next.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const bool telnet = address->protocol == NetworkAddress::Protocol::ComPortTelnet;
  auto port = std::make_unique<NetworkPort>(fd, address->latency, telnet);
  int status = 0;
  if (!telnet) {
    if (!port->StaysOpen(address->latency)) return OpenOutcome{nullptr, ECONNRESET};
  } else {
    status = port->Negotiate(settings, waits_.answer + address->latency, waits_.settle + address->latency);
    if (status != 0 && status != EINVAL) return OpenOutcome{nullptr, status};
  }
  // Only the session's port counts: a server that turned the user away was
  // never a connection to lose.
  loss_ = std::make_shared<LineLoss>();
  const bool ipv6 = address->host.find(':') != std::string::npos;
  lossAddress_ = (ipv6 ? "[" + address->host + "]" : address->host) + ":" + address->port;
  port->WatchLoss(loss_);
  return OpenOutcome{std::move(port), status};
}

std::string NetworkDevice::LossNotice() const {
  if (!loss_->at) return {};
  const std::time_t when = std::chrono::system_clock::to_time_t(*loss_->at);
  std::tm local{};
  localtime_r(&when, &local);
  return LossNoticeText(local, "The connection to the serial server " + lossAddress_);
}

}  // namespace serial
