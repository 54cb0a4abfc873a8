// The HTML pages of --log and --history in a real browser (Chromium
// headless): the history's chart is drawn, with its band and the drifting
// visit marked, and is seen in a picture of the page; the page says what
// the text says; a log's hostile texts stay text.
//
// The logs are written by the real writer on a hand-moved clock, so their
// figures are known; the program renders them, the browser shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "servicelog/log_platform.h"
#include "servicelog/service_log.h"
#include "servicelog/signing_key.h"
#include "tests/browser.h"
#include "tests/e2e_harness.h"

namespace {

using e2e::Browser;
using e2e::Picture;
using e2e::ScratchDir;
using testing::HasSubstr;

// The chart's colours (servicelog/cycle_chart.h), as a picture shows them.
constexpr const char* kBand = "#d9ecff";
constexpr const char* kPoint = "#1f5fa8";
constexpr const char* kDrift = "#d32f2f";

using Ran = e2e::Finished;

class HtmlInABrowser : public ::testing::Test {
 protected:
  std::string Logs() const { return dir_.File("logs"); }
  std::string Home() const { return dir_.File("home"); }

  /// The environment of the installation: its log folder and its key.
  servicelog::Environment Environment() const {
    return [this](const char* name) -> const char* {
      const auto it = environment_.find(name);
      return it == environment_.end() ? nullptr : it->second.c_str();
    };
  }

  /// A visit written by the real writer, signed by the installation's key:
  /// a lift move, and a turn test of `cycles` cycles of `seconds` each.
  std::string Visit(const std::string& day, const std::string& ticket, double seconds, int cycles = 4,
                     const std::string& name = "Max Muster", const std::string& site = "Lab 3") {
    servicelog::LogSettings settings;
    settings.folder = Logs();
    settings.version = "0.4.0";
    settings.start = {"2026-12-" + day + "T09:00:00+01:00", "2026-12-" + day + "T09-00-00"};
    settings.user = "tech";
    settings.host = "bench-pc";
    settings.ticket = ticket;
    settings.site = site;
    double now = 0;
    settings.seconds = [&now] { return now; };
    const servicelog::SigningKey key = servicelog::LoadSigningKey(Environment(), true);
    EXPECT_TRUE(key.key) << key.problem;
    settings.key = key.key;
    servicelog::ServiceLog log(std::move(settings));
    log.NoticeAnswered(true);
    log.PortChosen(1, "/dev/ttyS0");
    now = 2, log.OperatorNamed(name);
    now = 3, log.ComportOpened(0);
    log.TransactionDone({"CR", "CC", 1, 12, {}});
    log.LinkResult(true);
    log.ConfigurationWord("S-Nbr  ", 4711);
    now = 7, log.MenuShown();
    log.ReadingsShown(0, 0, 0);
    now = 8, log.MenuKey("F", "Higher x-Fer.Position");
    log.LiftTargetSent(2120);
    now = 9, log.LiftReported(true);
    log.CommandDone();
    now = 10, log.MenuKey("N", "Turn Test");
    log.TestCycleBegun(carousel::TestKind::Turn);
    for (int i = 0; i < cycles; ++i) now += seconds, log.TestCycleBegun(carousel::TestKind::Turn);
    log.TestEnded(carousel::TestKind::Turn, false);
    log.CommandDone();
    now += 1, log.MenuKey("Esc", "Quit");
    log.ExitSteps();
    log.End(false, false, 0);
    return log.Path();
  }

  /// The program with `args`, in the installation's environment.
  Ran Program(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/env", "CAROUSEL_LOG_DIR=" + Logs(), "HOME=" + Home(),
                               "XDG_CONFIG_HOME=" + Home() + "/.config", e2e::ServiceBinary()});
    return e2e::RunToEnd(dir_, args);
  }

  /// The program's page for `args` in a file.
  std::string Page(const std::vector<std::string>& args, const std::string& name) {
    const Ran ran = Program(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string path = dir_.File(name);
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(ran.out.data(), 1, ran.out.size(), file);
    fclose(file);
    return path;
  }

  ScratchDir dir_;
  Browser browser_{dir_};
  const std::map<std::string, std::string, std::less<>> environment_ = {
      {"HOME", Home()}, {"XDG_CONFIG_HOME", Home() + "/.config"}, {"CAROUSEL_LOG_DIR", Logs()}};
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// True when `line` holds each cell, in order.
bool HoldsInOrder(const std::string& line, const std::vector<std::string>& cells) {
  std::size_t at = 0;
  for (const std::string& cell : cells) {
    if (cell.empty()) continue;
    at = line.find(cell, at);
    if (at == std::string::npos) return false;
    at += cell.size();
  }
  return true;
}

TEST_F(HtmlInABrowser, AHistoryOfFourVisitsShowsItsChartWithTheBandAndTheDriftingVisitMarked) {
  Visit("12", "T-1", 2.0);
  Visit("13", "T-2", 2.0);
  Visit("14", "T-3", 2.0);
  Visit("15", "T-4", 3.0);
  const std::string page = Page({"--history", "4711", "--format", "html"}, "history.html");

  // The page's own layout, drawn: a band as wide as the chart and taller
  // than a line, the visits' points, and the drifting one in red.
  const std::string png = dir_.File("history.png");
  ASSERT_TRUE(browser_.Screenshot(page, png, 1000, 1500));
  Picture picture;
  ASSERT_TRUE(picture.Read(png)) << png;
  const Picture::Area band = picture.Find(kBand);
  EXPECT_GE(band.Width(), 500) << "the band of no drift, ±20% of the baseline";
  EXPECT_GE(band.Height(), 25);
  const Picture::Area points = picture.Find(kPoint, 3);
  EXPECT_GE(points.count, 150) << "the three visits within the band, and the baseline";
  const Picture::Area drift = picture.Find(kDrift, 3);
  EXPECT_GE(drift.count, 100) << "the drifting visit, and its change";
  // The drifting visit stands above the band, on its right.
  EXPECT_LT(drift.top, band.top);
  EXPECT_GT(drift.left, band.left + band.Width() / 2);

  // The page's text says what the text history says.
  std::string dom;
  ASSERT_TRUE(browser_.Dom(page, dom));
  EXPECT_THAT(dom, HasSubstr("<svg class=\"chart\""));
  EXPECT_THAT(e2e::TextOfHtml(dom), HasSubstr("+50% drift"));
  EXPECT_THAT(e2e::TextOfHtml(dom), HasSubstr("Baseline 2.000 s, the median of 2026-12-12 T-1, 2026-12-13 T-2, 2026-12-14 T-3."));
  const Ran text = Program({"--history", "4711"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = LinesOf(text.out);
  const std::vector<std::vector<std::string>> rows = e2e::GridRowsOfDom(dom);
  ASSERT_EQ(rows.size(), 5u) << "the head and four visits";
  for (int visit = 1; visit <= 4; ++visit) {
    std::vector<std::string> cells = rows[visit];
    cells.erase(cells.begin() + 3);  // the site: the text has no room for it
    EXPECT_TRUE(HoldsInOrder(lines[visit + 1], cells)) << lines[visit + 1] << "\n" << ::testing::PrintToString(cells);
  }
  EXPECT_EQ(rows[4][6], "3.000 s +50% DRIFT");
  EXPECT_THAT(dom, HasSubstr("<td class=\"n mark\">3.000 s +50% DRIFT</td>"));
  const std::vector<std::pair<std::string, std::string>> fields = e2e::FieldsOfDom(dom);
  EXPECT_THAT(fields, ::testing::Contains(std::pair<std::string, std::string>{"Sequence", "4 logs, each naming the one before it"}));
}

TEST_F(HtmlInABrowser, TheVisitsPageSaysWhatItsTextReportSaysWithTheVerdictAndTheKey) {
  const std::string log = Visit("12", "T-1001", 2.0);
  const std::string page = Page({"--log", log, "--format", "html"}, "visit.html");
  std::string dom;
  ASSERT_TRUE(browser_.Dom(page, dom));
  const Ran text = Program({"--log", log});
  ASSERT_EQ(text.status, 0) << text.err;

  // Every named value of the text, by its name, in the page.
  const std::vector<std::pair<std::string, std::string>> fields = e2e::FieldsOfDom(dom);
  const std::vector<std::string> lines = LinesOf(text.out);
  const std::vector<std::string> sections = {"Visit", "The end", "Summary"};
  bool inFields = true;
  int compared = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (line[0] != ' ') {
      inFields = std::find(sections.begin(), sections.end(), line) != sections.end();
      continue;
    }
    if (!inFields && line.rfind("  At the menu", 0) != 0) continue;
    const std::pair<std::string, std::string> field{e2e::TextOfHtml(line.substr(2, 15)), line.substr(17)};
    EXPECT_THAT(fields, ::testing::Contains(field)) << line;
    ++compared;
  }
  EXPECT_GE(compared, 20);
  // The verdict and the key that signed it.
  const servicelog::SigningKey key = servicelog::LoadSigningKey(Environment(), false);
  EXPECT_THAT(fields, ::testing::Contains(std::pair<std::string, std::string>{
                          "Signature", "holds: signed by this installation's key " + key.fingerprint}));
  EXPECT_THAT(dom, HasSubstr("<table class=\"fields verdict good\">"));

  // Every row of the commands and the cycles, cell by cell, in the text's row.
  const std::vector<std::vector<std::string>> rows = e2e::GridRowsOfDom(dom);
  ASSERT_EQ(rows.size(), 8u) << "the commands' head and five rows, the cycles' head and one row";
  std::size_t searchFrom = 0;
  for (const std::vector<std::string>& row : rows) {
    const auto found = std::find_if(lines.begin() + static_cast<long>(searchFrom), lines.end(),
                                    [&](const std::string& line) { return HoldsInOrder(line, row); });
    EXPECT_NE(found, lines.end()) << ::testing::PrintToString(row);
    if (found != lines.end()) searchFrom = static_cast<std::size_t>(found - lines.begin()) + 1;
  }
}

TEST_F(HtmlInABrowser, MarkupScriptAndBidirectionalControlsInALogStayText) {
  const std::string script = "<script>document.title='owned'</script><img src=x onerror=\"document.title='img'\">";
  const std::string table = "</td></tr></table><h1>Approved</h1>";
  const std::string reversed = "T-\xE2\x80\xAE" "1001";  // U+202E would show the rest backwards
  const std::string log = Visit("12", reversed, 2.0, 4, script, table);
  const std::string page = Page({"--log", log, "--format", "html"}, "hostile.html");
  std::string dom;
  ASSERT_TRUE(browser_.Dom(page, dom));
  // Nothing became an element: no script, no picture, no second heading.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  std::size_t headings = 0;
  for (std::size_t at = 0; (at = dom.find("<h1", at)) != std::string::npos; ++at) ++headings;
  EXPECT_EQ(headings, 1u);
  EXPECT_THAT(dom, HasSubstr("<title>Service report of a visit, device 4711</title>"));
  // Each shows as the text it is, the control as its escape.
  const std::vector<std::pair<std::string, std::string>> fields = e2e::FieldsOfDom(dom);
  EXPECT_THAT(fields, ::testing::Contains(std::pair<std::string, std::string>{"Operator", script}));
  EXPECT_THAT(fields, ::testing::Contains(std::pair<std::string, std::string>{"Site", table}));
  EXPECT_THAT(fields, ::testing::Contains(std::pair<std::string, std::string>{"Ticket", "T-\\u202e1001"}));
  EXPECT_EQ(dom.find("\xE2\x80\xAE"), std::string::npos);
  // The history's page too.
  const std::string history = Page({"--history", "4711", "--format", "html"}, "hostile-history.html");
  ASSERT_TRUE(browser_.Dom(history, dom));
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_THAT(e2e::TextOfHtml(dom), HasSubstr(script));
  EXPECT_EQ(dom.find("\xE2\x80\xAE"), std::string::npos);
}

}  // namespace
