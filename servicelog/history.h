// A device's history: one line per session, read from every log in the log
// folder, so that wear shows as cycle times that drift from visit to visit.
//
// Principles of operation:
// - Each log is read as a stream and boiled down to a small summary; request
//   lines are skipped unread. Only regular files of the user's own are read.
// - Sessions are ordered by their start time (UTC), oldest first.
// - A test's mean cycle time is marked as drift when it is more than 20%
//   above the first mean recorded for that device and test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "servicelog/report.h"

namespace servicelog {

/// The tests whose cycle times the history follows.
inline constexpr std::array<std::string_view, 3> kHistoryTests = {"turn", "shovel", "swap"};
/// A mean this much above the first recorded one is drift.
inline constexpr double kDriftFactor = 1.2;

struct SessionSummary {
  std::string file, startIso;
  std::optional<int64_t> epoch;  // the start in seconds since 1970, UTC
  std::optional<int64_t> serial;
  std::string operatorName, ticket, site;
  int64_t commands = 0;
  std::string keys;  // the keys run, in plain words: "F N×2 R Esc"
  int64_t faults = 0, lineLosses = 0;
  std::array<std::optional<double>, kHistoryTests.size()> means{};  // as kHistoryTests
};

/// The summary of one record.
SessionSummary SummaryOf(const SessionRecord& record, std::string file);

struct History {
  std::vector<SessionSummary> sessions;  // every service log, oldest first
  int64_t notLogs = 0;                   // files that are no service log
};

/// Reads every log of `folder`; `problem` says why the folder could not be read.
History ReadHistory(const std::string& folder, std::string& problem);
/// Orders sessions oldest first (start time, then file name).
void SortSessions(std::vector<SessionSummary>& sessions);

/// With a serial number: that device's sessions, with drift marked. Without:
/// one line per device with its last visit.
std::string FormatHistory(const History& history, std::optional<int64_t> serial, ReportFormat format);

}  // namespace servicelog
