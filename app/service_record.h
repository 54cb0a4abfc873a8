// The service record on the command line: --log (the report of a session),
// --history (a device's sessions) and --verify (the check of a log's chain).
// Each returns the program's exit status and prints on the standard streams.
#pragma once

#include <optional>
#include <string>

#include "servicelog/report.h"

namespace app {

/// The service report of `file`, or of the newest log of the log folder when
/// empty: 0, or 1 when there is no log to read or it is no service log.
int PrintReport(const std::string& file, servicelog::ReportFormat format);

/// The sessions of the device `serial`, or one line per device: 0, or 1
/// when the log folder cannot be read.
int PrintHistory(std::optional<int64_t> serial, servicelog::ReportFormat format);

/// Checks the chain of `file` (the newest log when empty): 0 only when it
/// is intact.
int VerifyLog(const std::string& file);

}  // namespace app
