// A device's history in parts, as every format shows it (history.cc for
// text, JSON and CSV, history_html.cc for the page): which runs count, the
// baselines, and the cells in words.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "servicelog/history.h"

namespace servicelog {

/// The device's baselines, one per test (kHistoryTests).
using Baselines = std::array<Baseline, kHistoryTests.size()>;

/// The runs of one device.
struct DeviceRuns {
  std::vector<const SessionSummary*> visits;  // that reached the menu
  std::vector<const SessionSummary*> rows;    // the visits, and with `all` the sessions before the menu
  std::vector<const SessionSummary*> checks;
  int64_t early = 0;  // sessions that ended before the menu
  Baselines baselines;
};
DeviceRuns DeviceRunsOf(const History& history, int64_t serial, bool all);

/// Every device of the folder with its last visit, and the checks by port.
struct DeviceSummary {
  int64_t visits = 0, checks = 0;
  const SessionSummary* lastVisit = nullptr;
  const SessionSummary* lastCheck = nullptr;
};
struct PortSummary {
  int64_t checks = 0;
  const SessionSummary* last = nullptr;
};
struct FolderRuns {
  std::map<int64_t, DeviceSummary> devices;
  std::map<std::string, PortSummary> ports;
  std::vector<const SessionSummary*> early;
  int64_t visitsWithoutSerial = 0, checks = 0;
};
FolderRuns FolderRunsOf(const History& history);

/// The checks in runs of like results (the same result on the same port):
/// the first and the last of each run.
std::vector<std::pair<const SessionSummary*, const SessionSummary*>> CheckRunsOf(
    const std::vector<const SessionSummary*>& checks, std::vector<std::size_t>* counts = nullptr);

// Cells in words; a log's texts in them are made terminal-safe.
/// "2026-12-13", the local date the run began.
std::string DateOf(const SessionSummary& s);
/// "2026-12-13 19:40".
std::string DateTimeOf(const SessionSummary& s);
/// A check's result ("answered", "line not opened").
std::string CheckResultText(const SessionSummary& s);
/// A visit's figure for one test: "1.978 s", "2.969 s +50% DRIFT", "4.176 s *"
/// (left out) or "-"; `drift` and `leftOut` say which.
std::string FigureCell(const TestFigure& figure, const Baseline& baseline, bool& drift, bool& leftOut);
/// Whom each baseline is made of, a line per test, each beginning "\n    ".
std::string BaselineText(const Baselines& baselines);
/// "1 visit", "4 visits".
std::string Count(int64_t n, std::string_view one, std::string_view many);
/// The test's name in words: "Turn Test".
std::string HistoryTestName(std::size_t test);

/// The history as one HTML page with a chart per test (history_html.cc).
std::string HtmlHistory(const History& history, std::optional<int64_t> serial, bool all);

}  // namespace servicelog
