// A chart of one test's cycle time over a device's visits, as inline SVG:
// each visit's figure as a point, the baseline as a dashed line with the
// band of no drift (baseline ±20%) behind it, drifting visits in red with
// their change written above them. Its colours are fixed, so that a test
// can find the band and the points in a picture of the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace servicelog {

/// The colours that carry meaning.
inline constexpr std::string_view kChartBandColour = "#d9ecff";
inline constexpr std::string_view kChartPointColour = "#1f5fa8";
inline constexpr std::string_view kChartDriftColour = "#d32f2f";

struct ChartPoint {
  std::string date, ticket;  // the visit's, shown below its point
  double seconds = 0;
  /// A figure of cycles from another state: shown hollow, not compared.
  bool leftOut = false;
  /// Drift against the baseline: the change (+0.5: half again as long).
  std::optional<double> drift;
};

struct CycleChart {
  std::string title;  // "Turn Test"
  std::vector<ChartPoint> points;
  std::optional<double> baseline;
  double share = 0.2;  // the band's half width, as a share of the baseline
};

/// The chart as an <svg> element; its texts are escaped here.
std::string CycleChartSvg(const CycleChart& chart);

}  // namespace servicelog
