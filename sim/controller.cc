#include "sim/controller.h"

#include "serial/policy/line_transport.h"
#include "sim/protocol.h"

namespace sim {

Controller::Controller(CarouselModel& model, const FaultSettings& faults)
    : model_(model), faults_(faults), random_(faults.seed) {}

std::optional<std::string> Controller::Answer(std::string_view line, Millis now) {
  ++requests_;
  lastFaults_.clear();
  lastLateness_ = 0;
  if (faults_.silent) return std::nullopt;
  if (faults_.silentAfter && requests_ > *faults_.silentAfter) return std::nullopt;
  if (now < silentUntil_ || (faults_.silenceRate > 0.0 && Chance(faults_.silenceRate))) {
    // Deaf: the request is not carried out, as if it had never arrived.
    if (now >= silentUntil_) silentUntil_ = now + faults_.silenceMs;
    Injected("silence");
    return std::nullopt;
  }
  // An error answer says the request was refused: it is not carried out.
  std::string reply;
  if (faults_.errorRate > 0.0 && Chance(faults_.errorRate)) {
    reply = kMalformedReply;
    Injected("error");
  } else {
    reply = HealthyReply(line, now);
  }
  reply += "\r\n";
  if (faults_.garbleRate > 0.0 && Chance(faults_.garbleRate)) {
    reply = Garbled(std::move(reply));
    Injected("garbled");
  }
  if (faults_.lateRate > 0.0 && Chance(faults_.lateRate)) {
    lastLateness_ = kLateReplyMs;
    Injected("late");
  }
  return reply;
}

void Controller::Injected(std::string_view fault) {
  if (!lastFaults_.empty()) lastFaults_ += '+';
  lastFaults_ += fault;
}

std::string Controller::HealthyReply(std::string_view line, Millis now) {
  const Request request = ParseRequest(line);
  switch (request.kind) {
    case Request::Kind::CommRequest:
      return faults_.noCommAck ? std::string(kMalformedReply) : "CC";
    case Request::Kind::CommEnd:
      return "CF";
    case Request::Kind::SetRelay:
      model_.SetRelay(request.address, now);
      return std::string(kDoneReply);
    case Request::Kind::ResetRelay:
      model_.ResetRelay(request.address, now);
      return std::string(kDoneReply);
    case Request::Kind::ReadRelay:
      return model_.ReadRelay(request.address, now) ? "1" : "0";
    case Request::Kind::ReadTimer: {
      const TimerReading timer = model_.ReadTimer(request.address, now);
      return TimerReplyText(timer.contact, timer.current, timer.preset);
    }
    case Request::Kind::ReadDataWord: {
      const auto address = static_cast<uint16_t>(request.address);
      uint16_t value = model_.ReadWord(address, now);
      if (faults_.jitter && model_.WordSettled(address, now)) value = Jittered(value);
      return WordReplyText(value);
    }
    case Request::Kind::WriteDataWord:
      model_.WriteWord(static_cast<uint16_t>(request.address), request.value, now);
      return std::string(kDoneReply);
    case Request::Kind::OutOfRange:
      return std::string(kOutOfRangeReply);
    case Request::Kind::Malformed:
      break;
  }
  return std::string(kMalformedReply);
}

// Readings go one up, one down, then twice true: a client that reads until
// two readings agree gets there within five reads, wherever it starts.
uint16_t Controller::Jittered(uint16_t value) {
  static constexpr int kOffsets[] = {+1, -1, 0, 0};
  const int offset = kOffsets[wordReads_++ % 4];
  return static_cast<uint16_t>(value + offset);
}

// Noise on the line as a receiver that checks parity hands it on. A frame
// that carries an odd number of flipped bits (its eight data bits and the
// parity bit) fails the check and arrives as kParityErrorByte; two flips pass
// it and arrive changed. A byte of noise between frames is half the time a
// frame with its parity wrong.
std::string Controller::Garbled(std::string bytes) {
  std::uniform_int_distribution<std::size_t> place(0, bytes.size() - 1);
  std::uniform_int_distribution<int> bit(0, 8);  // 8 is the parity bit
  std::uniform_int_distribution<int> byte(0, 255);
  const std::size_t at = place(random_);
  if (Chance(0.5)) {
    if (Chance(0.5)) {
      bytes[at] = serial::kParityErrorByte;
    } else {
      const int first = bit(random_);
      int second = bit(random_);
      while (second == first) second = bit(random_);
      for (const int flipped : {first, second}) {
        if (flipped < 8) bytes[at] = static_cast<char>(bytes[at] ^ (1 << flipped));
      }
    }
  } else {
    const char noise = Chance(0.5) ? serial::kParityErrorByte : static_cast<char>(byte(random_));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), noise);
  }
  return bytes;
}

bool Controller::Chance(double probability) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
}

}  // namespace sim
