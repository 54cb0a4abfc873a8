// Link transaction times, the part of bench_link that runs on every system:
// the real HostLink over a real line, against a controller that paces its
// replies like a 9600 8E1 line (carousel-sim), and the table that sets them
// beside the time the line itself needs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serial/port.h"

namespace bench {

/// The requests a technician's session is made of, one of each kind.
inline const std::vector<std::string> kLinkCommands = {"CR", "RD 1915", "RD T13", "RD DM6", "WR DM6 100"};

struct CommandTimes {
  std::vector<double> ms;
  std::string reply;  // the last valid reply, for its length on the line
  int failed = 0;     // empty or error replies after all attempts
};
using LinkTimes = std::map<std::string, CommandTimes>;

/// Opens COM `port` through `device`, settles the line with one "CR", then
/// times `count` transactions of each command. None when the open failed
/// (its status then in `status`).
std::optional<LinkTimes> TimeTransactions(serial::Device& device, int port, int count, int& status);

/// Times `count` transactions of a request that gets no answer, back to
/// back (each pays the drain its predecessor left owed), then each alone
/// (after a pause longer than any drain).
struct NoAnswerTimes {
  std::vector<double> backToBack, alone;
};
std::optional<NoAnswerTimes> TimeNoAnswer(serial::Device& device, int port, int count, int& status);

/// The times as lines of text ("ms<TAB>failed<TAB>command<TAB>reply"), for a
/// run in another process (the Windows program under wine), and back.
std::string FormatTimes(const LinkTimes& times);
LinkTimes ParseTimes(const std::string& text);

/// Prints the table: each command's times beside its line limit, (request +
/// CR + reply + CR LF) bytes at 11 bits a byte and 9600 baud plus the
/// controller's scan; `sent` counts the requests the controller saw of each
/// command (more than `count` means repeated attempts).
void PrintTimes(const LinkTimes& times, int count, int scanMs, const std::map<std::string, int>& sent);
void PrintNoAnswer(const NoAnswerTimes& times);

}  // namespace bench
