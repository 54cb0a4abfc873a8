// A read-only check of the controller on one port, for finding the carousel's
// line and for monitoring jobs.
//
// Principles of operation:
// - It opens the port as a session would, sends "CR", reads the eight
//   configuration words, each twice alike and only as the controller writes
//   it (five digits and CR LF; anything else leaves the word not read), and
//   says goodbye with "CQ", a transaction that runs whole. Nothing else goes out: no activation, no
//   initialisation, no relay and no data-word write.
// - A line whose settings did not take gets no request at all.
// - The stop holds as in a session: Esc or an end signal ends it; "CQ" still
//   goes out when the line is open.
// - It knows no console: the stop is the operator's keys when someone sits
//   at the console, else the end signals alone; the caller shows the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlink/transaction_observer.h"
#include "serial/operator_stop.h"
#include "serial/port.h"
#include "session/session_observer.h"

namespace session {

/// Exit statuses of a check (an end signal gives 128 + its number).
namespace check_status {
inline constexpr int kAnswered = 0;        // "CC", and every word was read
inline constexpr int kLineNotOpened = 3;   // no line, or its settings did not take
inline constexpr int kNoCommunication = 4;  // no "CC"
inline constexpr int kWordsNotRead = 5;    // "CC", but not every word could be read
inline constexpr int kStopped = 6;         // Esc ended it
}  // namespace check_status

/// The result a check's exit status stands for, as its JSON and the report
/// of its log name it: "answered", "line not opened", "no communication",
/// "words not read", "stopped" (by Esc or a signal); "" for none of these.
std::string_view CheckResultName(int status);
/// The same in a sentence's words: "the line did not open: nothing was sent".
std::string_view CheckResultInWords(int status);

struct CheckedWord {
  std::string_view label;  // as the session lists it, without its padding
  uint16_t dataWord = 0;
  std::optional<uint16_t> value;  // none when it could not be read
};

struct CheckResult {
  int port = 0;
  std::string device;
  int openStatus = 0;       // what "Open Comport" would show
  bool opened = false;      // the line is open and set up: requests went out
  std::string reply;        // to "CR"
  bool linkUp = false;      // the reply was "CC"
  std::vector<CheckedWord> words;  // those read or tried, in the reading order
  bool stopped = false;     // Esc or an end signal ended it early
  bool saidGoodbye = false;  // "CQ" went out

  /// The serial number, when it was read.
  std::optional<uint16_t> SerialNumber() const;
  /// Words that could not be read (or were not reached).
  std::vector<std::string_view> NotRead() const;
  /// The exit status for it (check_status).
  int Status() const;
};

/// Checks the controller on COM port `port` of `device`, ended early by
/// `stop`. `events` and `transactions` hear what happens, as in a session.
CheckResult RunCheck(serial::OperatorStop& stop, serial::Device& device, int port,
                     SessionObserver& events = SessionObserver::None(),
                     hostlink::TransactionObserver* transactions = nullptr);

}  // namespace session
