// What --check prints: a few lines of text for the technician, or one JSON
// document for a monitoring job.
#pragma once

#include <string>

#include "serial/mapping/port_mapping.h"
#include "session/check.h"

namespace app {

/// What the platform adds to a check's result.
struct CheckContext {
  serial::PortMapping mapping;
  /// The system's words for the open's error, when the line did not open.
  std::string openError;
  /// The line another program held, in one line, and that program; empty and 0 if none.
  std::string inUse;
  long holder = 0;
  /// The end signal that stopped the check, as the platform names it
  /// ("signal 15"); empty for none.
  std::string stoppedBy;
  /// The exit status.
  int status = 0;
};

/// The one line said before anything is opened: which port, which device,
/// and that nothing will move.
std::string CheckHeadline(const serial::PortMapping& mapping);
/// The same for the service log: "COM1 (/dev/ttyUSB0, the default): reads only, moves nothing".
std::string CheckNote(const serial::PortMapping& mapping);

/// The result as text: the opening, the communication request, the words,
/// and one line with the verdict.
std::string CheckText(const session::CheckResult& result, const CheckContext& context);

/// The result as one JSON document (one line).
std::string CheckJson(const session::CheckResult& result, const CheckContext& context);

/// The verdict's name in the JSON document: "answered", "line not opened",
/// "no communication", "words not read", "stopped".
std::string_view CheckVerdict(const session::CheckResult& result, const CheckContext& context);

}  // namespace app
