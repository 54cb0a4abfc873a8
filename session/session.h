// One operator session from the safety notice to "CQ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/clock.h"
#include "console/console.h"
#include "hostlink/transaction_observer.h"
#include "serial/port.h"
#include "session/session_observer.h"

namespace session {

/// Exit status when the port number typed was not a number.
inline constexpr int kInvalidNumericInput = 106;
/// Exit status when the line to the controller was lost during the session.
inline constexpr int kLineLost = 3;
/// Exit status when the session never reached the controller: the port did
/// not open, or the communication request got no "CC". After the statuses
/// of --check (3 to 6), so that a script reads each one way.
inline constexpr int kNoLink = 7;

/// Answers to the port and operator prompts given before the start (the
/// command line, the user's settings): each prompt is shown answered, as if
/// typed, and nothing is read for it.
struct PromptAnswers {
  std::optional<int32_t> port;
  std::optional<std::string> operatorName;  // the bytes the console's keys give for it
};

/// Runs the whole session on the given console, clock and serial devices;
/// returns the process's exit status. `events` and `transactions` hear what
/// happens and change nothing; `answers` answer the prompts.
int RunSession(console::Console& console, console::Clock& clock, serial::Device& device,
               SessionObserver& events = SessionObserver::None(),
               hostlink::TransactionObserver* transactions = nullptr, const PromptAnswers& answers = {});

}  // namespace session
