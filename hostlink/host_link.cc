#include "hostlink/host_link.h"

#include <chrono>

#include "runtime/short_text.h"
#include "serial/policy/line_transport.h"
#include "serial/policy/reply_timing.h"

namespace hostlink {

std::string RewriteNegativeNumber(std::string_view command) {
  const std::size_t minus = command.find('-');
  if (minus == std::string_view::npos) return std::string(command);
  const uint64_t magnitude = static_cast<uint64_t>(runtime::TextToNumber(command.substr(minus + 1)));
  const uint16_t twosComplement = static_cast<uint16_t>(0 - magnitude);
  return std::string(command.substr(0, minus)) + std::to_string(twosComplement);
}

std::string CleanReply(std::string_view received) {
  if (received.size() >= 2) received.remove_suffix(2);
  return std::string(received);
}

std::string ReplyFrom(std::string_view received) {
  if (received.size() < kReadBytes && !serial::EndsInCrLf(received)) return {};
  // A byte the line marked as received with a parity error: the reply was
  // garbled, and a read is asked again (a write's answer: WriteAnswered).
  if (received.find(serial::kParityErrorByte) != std::string_view::npos) return {};
  return CleanReply(received);
}

std::string TrimTimerReply(std::string_view reply) {
  if (reply.size() < 2) return std::string(reply);
  std::string trimmed(1, reply[0]);
  if (reply.size() > 13) trimmed.append(reply.substr(13));
  return trimmed;
}

bool IsWrite(std::string_view request) {
  return request.starts_with("WR ") || request.starts_with("ST ") || request.starts_with("RS ");
}

bool WriteAnswered(std::string_view received) {
  const std::string text = CleanReply(received);
  return !text.empty() && text[0] != 'E';
}

int HostLink::OpenLink(int port) {
  port_ = port;
  lossTold_ = false;
  return ports_.OpenComPort(port_, 9600, 'E', 8, 1);
}

std::optional<std::chrono::system_clock::time_point> HostLink::LineLostAt() const {
  const serial::Port* line = ports_.Lookup(port_);
  return line != nullptr ? line->LostAt() : std::nullopt;
}

serial::LossWatch HostLink::WatchLine() {
  serial::Port* line = ports_.Lookup(port_);
  return line != nullptr ? line->WatchForLoss() : serial::LossWatch{};
}

bool HostLink::LookAtLine() {
  serial::Port* line = ports_.Lookup(port_);
  if (line == nullptr) return false;
  line->LookForLoss();
  return Lost(*line);
}

bool HostLink::Lost(const serial::Port& line) {
  const std::optional<std::chrono::system_clock::time_point> at = line.LostAt();
  if (!at) return false;
  if (!lossTold_) {
    lossTold_ = true;
    if (onLineLost_) onLineLost_(*at);
  }
  return true;
}

namespace {

bool IsAnswer(const std::string& reply) { return !reply.empty() && reply[0] != 'E'; }

}  // namespace

void HostLink::RunWhole(bool whole) {
  whole_ = whole;
  // The line's own waits must not end for the stop either.
  ports_.HoldStop(whole);
}

std::string HostLink::SendCommand(std::string_view command) {
  // The session's look for the stop also pushes its screen's buffered output
  // out: the screen is up to date while the line is waited on.
  if (stop_.Requested()) return {};
  serial::Port* opened = ports_.Lookup(port_);
  // A lost line is gone for good: nothing more is tried on it.
  if (opened != nullptr && Lost(*opened)) return {};
  // Lets the late reply to an earlier request die out before this one goes.
  const std::size_t droppedBefore = opened != nullptr ? opened->DroppedBytes() : 0;
  ports_.PurgePort(port_);
  std::string frame = runtime::CutShort(RewriteNegativeNumber(command));
  if (frame.size() > runtime::kShortTextMax - 1) frame.resize(runtime::kShortTextMax - 1);
  frame.push_back('\r');
  TransactionRecord record(observer_, frame);
  if (opened != nullptr) record.Discarded(opened->DroppedBytes() - droppedBefore);
  // The controller has carried a write out once it answered, however the
  // answer was damaged on the way: it is never asked for twice.
  const bool write = IsWrite(frame);
  std::string reply;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    reply.clear();
    serial::Port* line = ports_.Lookup(port_);
    if (line == nullptr) continue;
    // Every attempt carries the same request, so a reply that came after the
    // last read is the answer to this one: it is kept, not sent for again.
    // A write waits for it first, as long as the purge would.
    const std::size_t strayBefore = line->DroppedBytes();
    const std::string late = write ? line->AwaitLateReply() : line->DropStray();
    if (late.size() <= kReadBytes) reply = ReplyFrom(late);
    if (IsAnswer(reply)) {
      record.LateAnswer();
      break;
    }
    if (write && attempt > 0 && WriteAnswered(late)) {
      reply = CleanReply(late.substr(0, kReadBytes));
      record.LateAnswer();
      record.WriteAnswerDamaged();
      break;
    }
    record.Discarded(line->DroppedBytes() - strayBefore + late.size());  // a reply not taken is dropped too
    // The last look before the request goes out: a stop that came during the
    // purge or the drop keeps it on this side.
    if ((!whole_ && stop_.Requested()) || Lost(*line)) break;
    line->Write(frame);
    const std::string received = line->Read(kReadBytes, std::chrono::milliseconds(kReadTimeoutMs));
    record.Attempt(received);
    reply = ReplyFrom(received);
    if (!IsAnswer(reply) && write && WriteAnswered(received)) {
      reply = CleanReply(received);
      record.WriteAnswerDamaged();
      break;
    }
    if (IsAnswer(reply) || attempt == kAttempts - 1 || Lost(*line)) break;
    // Esc or the end of the session stops a transaction that gets no answer.
    if (!whole_ && (stop_.Requested() || stop_.Ended())) break;
  }
  record.Finish(reply);
  return reply;
}

std::string HostLink::SetRelay(int32_t relay) {
  return SendCommand("ST " + std::to_string(relay));
}

std::string HostLink::ResetRelay(int32_t relay) {
  return SendCommand("RS " + std::to_string(relay));
}

std::string HostLink::ReadRelay(int32_t relay) {
  return SendCommand("RD " + std::to_string(relay));
}

std::string HostLink::ReadTimer(int32_t timer) {
  return TrimTimerReply(SendCommand("RD T" + std::to_string(timer)));
}

std::string HostLink::WriteDataWord(uint16_t address, uint16_t value) {
  return SendCommand("WR DM" + std::to_string(address) + " " + std::to_string(value));
}

std::string HostLink::ReadDataWord(uint16_t address) {
  return SendCommand("RD DM" + std::to_string(address));
}

void HostLink::WaitRelay(int32_t relay, const Pause& pause, const std::function<void(PollStall)>& stalled) {
  const bool awaitOn = relay > 0;
  // Negate in 64 bits: the most negative relay number has no 32-bit opposite.
  const int64_t number = awaitOn ? relay : -static_cast<int64_t>(relay);
  const std::string request = "RD " + std::to_string(number);
  const std::string awaited = awaitOn ? "1" : "0";
  bool silenceTold = false, stallTold = false;
  int answeredPolls = 0;
  for (;;) {
    pause(2);
    const std::string reply = SendCommand(request);
    if (reply == awaited) return;
    if (stop_.Requested() || LineLostAt()) return;
    if (!stalled) continue;
    if (reply.empty() && !silenceTold) {
      silenceTold = true;
      stalled(PollStall::NoAnswer);
    } else if (!reply.empty() && ++answeredPolls >= kPollsBeforeStall && !stallTold) {
      stallTold = true;
      stalled(PollStall::NotEnded);
    }
  }
}

}  // namespace hostlink
