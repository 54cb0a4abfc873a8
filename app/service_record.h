// The service record on the command line: --log (the report of a session),
// --history (a device's visits) and --verify (the check of a log's chain).
// Each returns the program's exit status and prints on the standard streams.
#pragma once

#include <optional>
#include <string>

#include "servicelog/report.h"

namespace app {

/// The service report of `file`, or of the newest visit's log in the log
/// folder when empty. The log's state is its status, as --verify's
/// (servicelog::log_status): 0 intact, 1 altered, 2 no log to read, 3 cut
/// short or still being written, 4 not chained.
int PrintReport(const std::string& file, servicelog::ReportFormat format);

/// The visits and checks of the device `serial`, or one line per device;
/// `all` adds the sessions that ended before the menu: 0, or 2 when the log
/// folder cannot be read.
int PrintHistory(std::optional<int64_t> serial, bool all, servicelog::ReportFormat format);

/// Checks the chain of `file` (the newest visit's log when empty); its
/// status says what the log is (servicelog::log_status).
int VerifyLog(const std::string& file);

}  // namespace app
