// A device's history: one line per visit, read from every log in the log
// folder, so that wear shows as cycle times that drift from visit to visit.
//
// Principles of operation:
// - Each log is read as a stream and boiled down to a small summary; request
//   lines are skipped unread. Only regular files of the user's own are read.
// - Runs are ordered by their start time (UTC), oldest first.
// - A visit is a session that reached the menu. Checks are no visits: they
//   are the device's answers over time, listed apart, like results of
//   checks in a row in one line. A session that ended before the menu is
//   listed only when asked for.
// - The logs' sequence is checked as they are read (log_sequence.h): a log
//   missing between two others, or replaced, is named.
// - A visit's figure per test is the median of its cycle times, leaving out
//   the cycles that ran from another state (a turn test with the shovel out
//   times the shovel too). The baseline is the median of the figures of the
//   device's first three visits with the test, so no one visit sets it; a
//   figure more than 20% away from it, slower or faster, is drift, and the
//   history says what it was compared with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "servicelog/log_sequence.h"
#include "servicelog/report.h"

namespace servicelog {

/// The tests whose cycle times the history follows.
inline constexpr std::array<std::string_view, 3> kHistoryTests = {"turn", "shovel", "swap"};
/// A figure this far from the baseline, either way, is drift.
inline constexpr double kDriftShare = 0.2;
/// The baseline of a test is the median of the figures of this many of the
/// device's first visits with the test.
inline constexpr std::size_t kBaselineVisits = 3;

/// One test's figure in one visit.
struct TestFigure {
  /// The median of the timed cycles that ran from the test's own state.
  std::optional<double> seconds;
  int64_t cycles = 0;
  /// Timed cycles left out, the median of them, and why they were left out.
  int64_t leftOut = 0;
  std::optional<double> leftOutSeconds;
  std::string leftOutWhy;
};

/// One log, boiled down: a visit, a session that ended before the menu, or a check.
struct SessionSummary {
  std::string file, startIso;
  std::optional<int64_t> epoch;  // the start in seconds since 1970, UTC
  std::optional<int64_t> serial;
  RecordKind kind = RecordKind::Session;
  bool visit = false;  // a session that reached the menu
  std::string operatorName, ticket, site, user;
  int64_t commands = 0;
  std::string keys;  // the keys run, in plain words: "F N×2 R Esc"
  int64_t faults = 0, lineLosses = 0;
  std::array<TestFigure, kHistoryTests.size()> tests{};  // as kHistoryTests
  std::string port, device, endReason;
  std::optional<int64_t> exitStatus;
  // Its place in the sequence of the folder's logs.
  std::string firstLineHash, lastLineHash;
  std::optional<int64_t> lastLineNumber;
  std::optional<PreviousLog> previous;
};

/// The summary of one record.
SessionSummary SummaryOf(const SessionRecord& record, std::string file);

struct History {
  std::vector<SessionSummary> runs;  // every service log, oldest first
  int64_t notLogs = 0;               // files that are no service log
  int64_t othersFiles = 0;           // other users' files, not read
  std::string folderNote;            // who else may write to the folder
  SequenceVerdict sequence;          // each log naming the one before it
};

/// Reads every log of `folder`; `problem` says why the folder could not be read.
History ReadHistory(const std::string& folder, std::string& problem);
/// Orders runs oldest first (start time, then file name).
void SortSessions(std::vector<SessionSummary>& runs);

/// A test's baseline over a device's visits (oldest first): the median of
/// the first kBaselineVisits figures; none while there are fewer.
struct Baseline {
  std::optional<double> seconds;
  std::vector<const SessionSummary*> visits;  // those it is made of (or all there are, while fewer)
};
Baseline BaselineOf(const std::vector<const SessionSummary*>& visits, std::size_t test);

/// How far `seconds` is from `baseline` (+0.5: half again as long), and
/// whether that is drift: "slower", "faster", or "".
struct Drift {
  double change = 0;
  std::string_view direction;
};
Drift DriftOf(double seconds, double baseline);

/// With a serial number: that device's visits with drift marked, and its
/// checks. Without: one line per device with its last visit, and the checks
/// by port. `all` lists the sessions that ended before the menu too.
std::string FormatHistory(const History& history, std::optional<int64_t> serial, bool all, ReportFormat format);

}  // namespace servicelog
