// What one host-link transaction did, for whoever keeps a record of it.
//
// The link reports each finished transaction once: the request, the final
// reply, how many attempts it took and how long, and the faults met on the
// way. Observers only look; nothing they do changes the transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostlink {

enum class Fault : uint8_t {
  NoAnswer,            // an attempt's read ended with nothing
  ErrorAnswer,         // the controller answered with "E..."
  GarbledReply,        // bytes came, but not a whole reply ending in CR LF, or one with a
                       // control byte (a byte received with a parity error reads as NUL)
  LateReplyDiscarded,  // a purge threw away bytes of an earlier reply
  LateReplyTaken,      // an attempt's reply came after its read and was kept as the answer
  DamagedWriteAnswer,  // a write's answer came damaged: the write was carried out, and not sent again
};

/// The fault's name as people read it.
constexpr std::string_view FaultName(Fault fault) {
  switch (fault) {
    case Fault::NoAnswer: return "no answer";
    case Fault::ErrorAnswer: return "error answer";
    case Fault::GarbledReply: return "garbled reply";
    case Fault::LateReplyDiscarded: return "late reply discarded";
    case Fault::LateReplyTaken: return "late reply taken";
    case Fault::DamagedWriteAnswer: return "damaged write answer";
  }
  return "fault";
}

struct AttemptFault {
  int attempt;  // 1-based
  Fault fault;
};

struct Transaction {
  std::string_view request;  // the frame as sent, without its CR
  std::string_view reply;    // the final reply, terminators dropped
  int attempts = 0;
  long milliseconds = 0;
  std::vector<AttemptFault> faults;
};

class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;
  /// One finished transaction (one that sent at least one frame).
  virtual void TransactionDone(const Transaction& transaction) = 0;
};

/// Collects one transaction as the link runs it; costs nothing without an
/// observer.
class TransactionRecord {
 public:
  TransactionRecord(TransactionObserver* observer, std::string_view frame)
      : observer_(observer), frame_(frame), start_(std::chrono::steady_clock::now()) {
    if (!frame_.empty() && frame_.back() == '\r') frame_.remove_suffix(1);
  }

  /// One attempt and the raw bytes it received.
  void Attempt(std::string_view received) {
    ++attempts_;
    if (observer_ == nullptr) return;
    if (received.empty()) {
      faults_.push_back({attempts_, Fault::NoAnswer});
    } else if (received.size() < 2 || received.substr(received.size() - 2) != "\r\n" ||
               HasControlByte(received.substr(0, received.size() - 2))) {
      faults_.push_back({attempts_, Fault::GarbledReply});
    } else if (received[0] == 'E') {
      faults_.push_back({attempts_, Fault::ErrorAnswer});
    }
  }

  /// Bytes of an earlier reply that a purge before this attempt dropped.
  void Discarded(std::size_t bytes) {
    if (observer_ != nullptr && bytes > 0) faults_.push_back({attempts_ + 1, Fault::LateReplyDiscarded});
  }

  /// The last attempt's reply came after its read ended and is the answer.
  void LateAnswer() {
    if (observer_ != nullptr && attempts_ > 0) faults_.push_back({attempts_, Fault::LateReplyTaken});
  }

  /// The last attempt's answer to a write came damaged, and the write counts
  /// as carried out: that answer is no garbled reply to ask again for.
  void WriteAnswerDamaged() {
    if (observer_ == nullptr || attempts_ == 0) return;
    if (!faults_.empty() && faults_.back().attempt == attempts_ && faults_.back().fault == Fault::GarbledReply) {
      faults_.back().fault = Fault::DamagedWriteAnswer;
    } else {
      faults_.push_back({attempts_, Fault::DamagedWriteAnswer});
    }
  }

  /// The transaction ended with this reply.
  void Finish(std::string_view reply) {
    if (observer_ == nullptr || attempts_ == 0) return;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    Transaction t{frame_, reply, attempts_,
                  static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                  std::move(faults_)};
    observer_->TransactionDone(t);
  }

 private:
  static bool HasControlByte(std::string_view text) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return true;
    }
    return false;
  }

  TransactionObserver* observer_;
  std::string_view frame_;
  std::chrono::steady_clock::time_point start_;
  int attempts_ = 0;
  std::vector<AttemptFault> faults_;
};

}  // namespace hostlink
