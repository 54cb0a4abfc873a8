// The service report: a service log as people read it.
#pragma once

#include <string>
#include <string_view>

namespace servicelog {

/// The report of a log's text: a header (date, operator, serial number,
/// configuration), one line per command with its outcome and duration, then
/// the faults counted by kind and the end.
std::string ServiceReport(std::string_view logText);

}  // namespace servicelog
