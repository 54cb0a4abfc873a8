// One operator session from the safety notice to "CQ".
#pragma once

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

/// Runs the whole session on the given console, clock and serial devices;
/// returns the process's exit status. `events` and `transactions` hear what
/// happens and change nothing.
int RunSession(console::Console& console, console::Clock& clock, serial::Device& device,
               SessionObserver& events = SessionObserver::None(),
               hostlink::TransactionObserver* transactions = nullptr);

}  // namespace session
