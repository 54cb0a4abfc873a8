/*
 * Draws a CycleChart as one SVG string. The vertical scale runs from zero to a rounded top above
 * the highest figure or the band's upper edge, and grid lines and second labels are laid out at a
 * 1-2-5 step. After the grid come the baseline band and dashed line, then the axes, then a
 * polyline through the compared points, then one circle for each point with its hover title.
 * Points share the width evenly, each centred in its own slot, and at most kMostLabels dates are
 * written under the axis. Every text taken from the chart passes through HtmlText before it enters
 * the markup.
 */
#include "servicelog/cycle_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "servicelog/safe_text.h"

namespace servicelog {

namespace {

// The drawing's own units; the page scales it to its width.
constexpr double kWidth = 720, kHeight = 280;
// Margins around the plot: the left one holds the second labels and the bottom one holds the date
// and ticket lines under the axis, which leaves a plot of 632 by 200 units.
constexpr double kLeft = 64, kRight = 24, kTop = 22, kBottom = 58;
constexpr std::size_t kMostLabels = 12;

// Coordinates get one decimal by default; snprintf cuts the text rather than overrunning the
// buffer.
std::string Fixed(double value, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

/// A step of 1, 2 or 5 times a power of ten, near `rough`.
double NiceStep(double rough) {
  // Zero, negative, NaN and infinite inputs all give 1, so the grid loop below always advances.
  if (!(rough > 0) || !std::isfinite(rough)) return 1;
  // Example: rough 0.37 gives power 0.1 and scaled 3.7, which goes up to 5, so the step is 0.5;
  // rough 3 gives 5 and rough 12 gives 20.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double scaled = rough / power;
  return (scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10) * power;
}

std::string Percent(double change) {
  char text[16];
  // Always signed and rounded to a whole percent: 0.5 gives +50% and -0.234 gives -23%.
  std::snprintf(text, sizeof text, "%+.0f%%", change * 100.0);
  return text;
}

}  // namespace

std::string CycleChartSvg(const CycleChart& chart) {
  const double plotWidth = kWidth - kLeft - kRight, plotHeight = kHeight - kTop - kBottom;
  double highest = 0;
  // Starts at 0, so an empty chart or all-zero figures still reach a usable scale through
  // NiceStep's fallback.
  for (const ChartPoint& p : chart.points) highest = std::max(highest, p.seconds);
  // The band's upper edge must fit as well, even when every figure lies below it.
  if (chart.baseline) highest = std::max(highest, *chart.baseline * (1 + chart.share));
  // Seconds from zero up, so that a change looks as large as it is.
  const double step = NiceStep(highest * 1.1 / 5);
  // Ten percent of headroom, rounded up to a whole step. Example: highest 1.68 gives 1.848, step
  // NiceStep(0.3696) = 0.5 and top 4 × 0.5 = 2.0. The max keeps top at one step or more when
  // highest is 0.
  const double top = std::max(step, std::ceil(highest * 1.1 / step) * step);
  // Label decimals follow the step, so neighbouring labels differ in their text: a step of 0.5
  // gets 1 decimal and a step of 0.05 gets 2.
  const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  // Zero seconds maps to the plot's bottom (kTop + plotHeight) and top maps to kTop, because SVG's
  // y grows downward.
  const auto y = [&](double seconds) { return kTop + plotHeight * (1 - seconds / top); };
  // With no points the slot is never used; the guard only avoids a division by zero.
  const double slot = chart.points.empty() ? plotWidth : plotWidth / static_cast<double>(chart.points.size());
  // Each point sits in the middle of its slot: 4 points on 632 units give a slot of 158, so the
  // first x is 64 + 79 = 143.
  const auto x = [&](std::size_t i) { return kLeft + slot * (static_cast<double>(i) + 0.5); };

  std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Fixed(kWidth, 0) + " " +
                    Fixed(kHeight, 0) + "\" role=\"img\">\n<title>" + HtmlText(chart.title) +
                    ": the median cycle time of each visit</title>\n";
  // The grid and the seconds.
  for (double s = 0; s <= top + step / 2; s += step) {
    // The loop bound top + step / 2 still lets the line at top through when repeated adding of the
    // step lands just above it.
    svg += "<line x1=\"" + Fixed(kLeft) + "\" x2=\"" + Fixed(kWidth - kRight) + "\" y1=\"" + Fixed(y(s)) + "\" y2=\"" +
           Fixed(y(s)) + "\" stroke=\"#e3e3e3\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft - 8) + "\" y=\"" + Fixed(y(s) + 4) + "\" text-anchor=\"end\">" + Fixed(s, decimals) +
           " s</text>\n";
  }
  if (chart.baseline) {
    const double base = *chart.baseline;
    // high is the y of the band's upper edge and so the smaller number; low - high is the band's
    // height.
    const double high = y(base * (1 + chart.share)), low = y(base * (1 - chart.share));
    svg += "<rect x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(high) + "\" width=\"" + Fixed(plotWidth) + "\" height=\"" +
           Fixed(low - high) + "\" fill=\"" + std::string(kChartBandColour) + "\"/>\n";
    svg += "<line x1=\"" + Fixed(kLeft) + "\" x2=\"" + Fixed(kWidth - kRight) + "\" y1=\"" + Fixed(y(base)) + "\" y2=\"" +
           Fixed(y(base)) + "\" stroke=\"" + std::string(kChartPointColour) + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
    // The baseline's label sits just under the band's upper edge, right-aligned at the end of the
    // plot.
    svg += "<text x=\"" + Fixed(kWidth - kRight - 6) + "\" y=\"" + Fixed(high + 14) + "\" text-anchor=\"end\">baseline " +
           Fixed(base, 3) + " s \xC2\xB1" + Fixed(chart.share * 100, 0) + "%</text>\n";
  }
  // The vertical axis runs from the top margin down to zero seconds; the horizontal axis lies at
  // zero seconds.
  svg += "<line x1=\"" + Fixed(kLeft) + "\" x2=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(kTop) + "\" y2=\"" + Fixed(y(0)) +
         "\" stroke=\"#777\"/>\n<line x1=\"" + Fixed(kLeft) + "\" x2=\"" + Fixed(kWidth - kRight) + "\" y1=\"" +
         Fixed(y(0)) + "\" y2=\"" + Fixed(y(0)) + "\" stroke=\"#777\"/>\n";
  // The figures in order, joined.
  std::string line;
  for (std::size_t i = 0; i < chart.points.size(); ++i) {
    // Left-out points are not joined, so the line runs straight from the compared point before one
    // to the compared point after it.
    if (!chart.points[i].leftOut) line += (line.empty() ? "" : " ") + Fixed(x(i)) + "," + Fixed(y(chart.points[i].seconds));
  }
  if (!line.empty()) svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#9a9a9a\" stroke-width=\"1.5\"/>\n";
  // Division rounded up: 30 points give every = 3, which labels points 0, 3, 6 and so on, at most
  // 12 of them. With no points every is 0, but the loop never runs, so i % every is never
  // evaluated.
  const std::size_t every = (chart.points.size() + kMostLabels - 1) / kMostLabels;
  for (std::size_t i = 0; i < chart.points.size(); ++i) {
    const ChartPoint& p = chart.points[i];
    const std::string cx = Fixed(x(i)), cy = Fixed(y(p.seconds));
    // The title element inside each circle is its hover text; the date and ticket are escaped, and
    // the numbers are formatted here.
    const std::string tip = "<title>" + HtmlText(p.date + (p.ticket.empty() ? "" : " " + p.ticket)) + ": " +
                            Fixed(p.seconds, 3) + " s" + (p.drift ? " " + Percent(*p.drift) + " drift" : "") +
                            (p.leftOut ? " (another state, not compared)" : "") + "</title>";
    // A left-out point is hollow with a star beside it. A drifting point is larger, in the drift
    // colour, with its change written 13 units above it.
    if (p.leftOut) {
      svg += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"6\" fill=\"#fff\" stroke=\"#9a9a9a\" stroke-width=\"2\">" + tip +
             "</circle>\n<text x=\"" + Fixed(x(i) + 9) + "\" y=\"" + Fixed(y(p.seconds) - 6) + "\">*</text>\n";
    } else if (p.drift) {
      svg += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"8\" fill=\"" + std::string(kChartDriftColour) +
             "\" stroke=\"#fff\" stroke-width=\"2\">" + tip + "</circle>\n";
      svg += "<text x=\"" + cx + "\" y=\"" + Fixed(y(p.seconds) - 13) + "\" text-anchor=\"middle\" font-weight=\"bold\" "
             "style=\"fill:" + std::string(kChartDriftColour) + "\">" + Percent(*p.drift) + " drift</text>\n";
    } else {
      svg += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"6\" fill=\"" + std::string(kChartPointColour) +
             "\" stroke=\"#fff\" stroke-width=\"1.5\">" + tip + "</circle>\n";
    }
    if (i % every == 0) {
      svg += "<text x=\"" + cx + "\" y=\"" + Fixed(y(0) + 18) + "\" text-anchor=\"middle\">" + HtmlText(p.date) + "</text>\n";
      if (!p.ticket.empty()) {
        svg += "<text x=\"" + cx + "\" y=\"" + Fixed(y(0) + 34) + "\" text-anchor=\"middle\">" + HtmlText(p.ticket) +
               "</text>\n";
      }
    }
  }
  return svg + "</svg>\n";
}

}  // namespace servicelog
