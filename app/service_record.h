// The service record on the command line: --log (the report of a session),
// --history (a device's visits), --verify (the check of a log's chain and
// signature, or of a folder's logs and their sequence) and --public-key.
// Each returns the program's exit status and prints on the standard streams.
#pragma once

#include <optional>
#include <string>

#include "servicelog/report.h"

namespace app {

/// The service report of `file`, or of the newest visit's log in the log
/// folder when empty, its signature checked with the public key in
/// `keyFile` (the installation's own when empty). The log's state is its
/// status, as --verify's (servicelog::log_status): 0 intact, 1 altered, 2 no
/// log to read, 3 cut short or still being written, 4 not chained, 5 not
/// signed by the key.
int PrintReport(const std::string& file, servicelog::ReportFormat format, const std::string& keyFile = "");

/// The visits and checks of the device `serial`, or one line per device;
/// `all` adds the sessions that ended before the menu: 0, or 2 when the log
/// folder cannot be read.
int PrintHistory(std::optional<int64_t> serial, bool all, servicelog::ReportFormat format);

/// Checks the chain and the signature of `file` (the newest visit's log when
/// empty) with the public key in `keyFile` (the installation's own when
/// empty); its status says what the log is (servicelog::log_status). A
/// folder has every log in it checked, and their sequence: a log missing,
/// replaced or put in is altered (1).
int VerifyLog(const std::string& file, const std::string& keyFile = "");

/// Prints the installation's public key (made when there is none yet): 0,
/// or 2 when there is no key to be had.
int PrintPublicKey();

}  // namespace app
