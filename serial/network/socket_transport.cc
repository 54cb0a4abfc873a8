#include "serial/network/socket_transport.h"

#include <algorithm>
#include <vector>

namespace serial {

namespace {

Instant Now() { return std::chrono::steady_clock::now(); }

/// Most answers to com port commands kept while the settings settle: a
/// few more than the commands sent.
constexpr std::size_t kMostAnswers = 32;
/// Batches a discard takes off the socket before it gives up on the rest.
constexpr int kMostBatchesPerDiscard = 64;

}  // namespace

SocketTransport::SocketTransport(std::unique_ptr<StreamSocket> socket, bool telnet)
    : socket_(std::move(socket)), telnet_(telnet) {}

SocketTransport::Pumped SocketTransport::Pump() {
  if (gone_) return Pumped::Closed;
  char buffer[kBatch];
  std::size_t got = 0;
  const StreamSocket::Io io = socket_->Receive(buffer, sizeof buffer, got);
  if (io == StreamSocket::Io::Closed) {
    gone_ = true;
    return Pumped::Closed;
  }
  if (got == 0) return Pumped::Nothing;
  socket_->AcknowledgeNow();
  const std::string_view bytes(buffer, got);
  if (!telnet_) {
    data_.append(bytes);
    return Pumped::Bytes;
  }
  data_ += codec_.Decode(bytes);
  // The server's requests are answered at once, whatever the caller waits for.
  if (const std::string replies = codec_.TakeReplies(); !replies.empty()) SendNow(replies);
  return Pumped::Bytes;
}

void SocketTransport::SendNow(std::string_view bytes) {
  while (!bytes.empty() && !gone_) {
    std::size_t sent = 0;
    const StreamSocket::Io io = socket_->Send(bytes.data(), bytes.size(), sent);
    if (io == StreamSocket::Io::Closed) gone_ = true;
    if (io != StreamSocket::Io::Done || sent == 0) return;
    bytes.remove_prefix(sent);
  }
}

Sent SocketTransport::SendAll(std::string_view bytes, Instant deadline, OperatorStop& stop) {
  while (!bytes.empty()) {
    if (gone_) return Sent::Lost;
    std::size_t sent = 0;
    const StreamSocket::Io io = socket_->Send(bytes.data(), bytes.size(), sent);
    if (io == StreamSocket::Io::Closed) {
      gone_ = true;
      return Sent::Lost;
    }
    if (io == StreamSocket::Io::Done && sent > 0) {
      bytes.remove_prefix(sent);
      continue;
    }
    const Waited waited = socket_->WaitWritable(deadline, stop);
    if (waited == Waited::Stopped) return Sent::Stopped;
    if (waited == Waited::Deadline) return Sent::Refused;
  }
  return Sent::All;
}

std::size_t SocketTransport::TakeArrived(int batches) {
  std::size_t dropped = data_.size();
  data_.clear();
  for (int batch = 0; batch < batches && Pump() == Pumped::Bytes; ++batch) {
    dropped += data_.size();
    data_.clear();
  }
  return dropped;
}

Waited SocketTransport::WaitForInput(Instant deadline, OperatorStop& stop) {
  if (!data_.empty() || gone_) return Waited::Ready;
  return socket_->WaitReadable(deadline, stop);
}

Waited SocketTransport::Idle(Instant deadline, OperatorStop& stop) { return StreamSocket::Idle(deadline, stop); }

Received SocketTransport::Read(char* into, std::size_t most) {
  if (data_.empty()) Pump();
  const std::size_t n = std::min(most, data_.size());
  data_.copy(into, n);
  data_.erase(0, n);
  return Received{n, n == 0 && gone_};
}

Sent SocketTransport::WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) {
  if (gone_) return Sent::Lost;
  return telnet_ ? SendAll(codec_.EncodeData(bytes), deadline, stop) : SendAll(bytes, deadline, stop);
}

Discarded SocketTransport::Discard() {
  const std::size_t dropped = TakeArrived(kMostBatchesPerDiscard);
  if (telnet_ && !gone_) {
    codec_.TakeComPortAnswers();  // purge answers and the like: nothing waits for them
    SendNow(TelnetCodec::PurgeCommand());
  }
  return Discarded{dropped, gone_};
}

std::optional<NetworkFault> SocketTransport::Negotiate(const LineSettings& settings, Instant answerBy,
                                                       Instant settleBy, OperatorStop& stop) {
  const auto failed = [this](Sent sent) {
    return sent == Sent::Stopped ? NetworkFault::Stopped : gone_ ? NetworkFault::Reset : NetworkFault::TimedOut;
  };
  if (const Sent sent = SendAll(codec_.Start(true), answerBy, stop); sent != Sent::All) return failed(sent);
  // Until the negotiation has ended, data bytes are stale: none is kept, so
  // a server that answers with endless data costs time, never memory.
  while (codec_.ComPort() == TelnetCodec::OptionState::Asked) {
    if (Now() >= answerBy) return NetworkFault::TimedOut;
    const Waited waited = socket_->WaitReadable(answerBy, stop);
    if (waited == Waited::Stopped) return NetworkFault::Stopped;
    if (waited == Waited::Deadline) return NetworkFault::TimedOut;
    if (Pump() == Pumped::Closed) return NetworkFault::Reset;
    data_.clear();
  }
  if (codec_.ComPort() == TelnetCodec::OptionState::Refused) return NetworkFault::NoComPort;

  // The purge goes last: the server handles commands in order, so once its
  // purge is answered every setting has been answered that ever will be (a
  // pseudo-terminal behind the server, for one, has no modem lines to set).
  const std::string commands = TelnetCodec::LineSettingsCommands(settings) + TelnetCodec::PurgeCommand();
  if (const Sent sent = SendAll(commands, settleBy, stop); sent != Sent::All) return failed(sent);
  std::vector<ComPortAnswer> answers;
  bool purged = false;
  for (;;) {
    for (ComPortAnswer& answer : codec_.TakeComPortAnswers()) {
      purged = purged || answer.command == telnet::kPurgeData;
      if (answers.size() < kMostAnswers) answers.push_back(std::move(answer));
    }
    if (purged || Now() >= settleBy) break;
    const Waited waited = socket_->WaitReadable(settleBy, stop);
    if (waited == Waited::Stopped) return NetworkFault::Stopped;
    if (waited == Waited::Deadline) break;
    if (Pump() == Pumped::Closed) return NetworkFault::Reset;
    data_.clear();
  }
  if (gone_) return NetworkFault::Reset;
  data_.clear();  // whatever came before the purge is stale
  if (!TelnetCodec::AnswersAgree(answers, settings)) return NetworkFault::OtherSettings;
  return std::nullopt;
}

std::optional<NetworkFault> SocketTransport::StaysOpen(Instant until, OperatorStop& stop) {
  for (;;) {
    // A deadline already passed still looks once: a refusal that has come
    // is seen, whatever the allowance.
    const Waited waited = socket_->WaitReadable(until, stop);
    if (waited == Waited::Stopped) return NetworkFault::Stopped;
    if (waited == Waited::Deadline) return std::nullopt;
    if (Pump() == Pumped::Closed) return NetworkFault::Reset;
    data_.clear();  // a banner or the like: nothing was asked yet
    if (Now() >= until) return std::nullopt;
  }
}

}  // namespace serial
