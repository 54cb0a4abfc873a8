/*
 * Builds self-contained HTML pages for the reports from a few fragment makers. HtmlFields,
 * HtmlTable and HtmlParagraph each pass every text through HtmlText and return a fragment. A
 * caller joins fragments into a body and hands it to HtmlPage, which inserts the body unescaped
 * and wraps it with the head, the shared inline style and the footer. ToneOf picks the verdict
 * class that HtmlFields adds so the style can colour the table.
 */
#include "servicelog/html_page.h"

#include "carousel_version.h"
#include "servicelog/safe_text.h"

namespace servicelog {

namespace {

// One style for every page: the screen first, then the printed A4 page.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light; }
body { font: 15px/1.45 "DejaVu Sans", "Segoe UI", system-ui, sans-serif; color: #1b1b1b; background: #fff;
       max-width: 62em; margin: 1.5em auto; padding: 0 1.5em; }
h1 { font-size: 1.55em; margin: 0 0 .3em; }
h2 { font-size: 1.15em; margin: 1.5em 0 .5em; padding-bottom: .15em; border-bottom: 1px solid #b7b7b7; }
h3 { font-size: 1em; margin: 1.1em 0 .3em; }
p { margin: .4em 0; }
table { border-collapse: collapse; }
th, td { unicode-bidi: isolate; text-align: left; vertical-align: top; }
table.fields th { font-weight: 600; min-width: 8.5em; padding: .15em 1.4em .15em 0; white-space: nowrap; }
table.fields td { padding: .15em 0; overflow-wrap: anywhere; }
table.verdict { border-left: .35em solid #777; background: #f4f4f4; margin: .6em 0 1em; width: 100%; }
table.verdict th, table.verdict td { padding: .3em .8em; }
table.verdict.good { border-color: #2e7d32; background: #edf7ee; }
table.verdict.bad { border-color: #c62828; background: #fdecea; }
table.verdict.warn { border-color: #b26a00; background: #fff4e5; }
table.grid { width: 100%; font-size: .93em; margin: .3em 0; }
table.grid th { border-bottom: 2px solid #8a8a8a; padding: .25em .45em; white-space: nowrap; }
table.grid td { border-bottom: 1px solid #dcdcdc; padding: .25em .45em; overflow-wrap: anywhere; }
table.grid .n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.grid td.mark { color: #b71c1c; font-weight: 700; background: #fdecea; }
p.note { color: #4a4a4a; font-size: .9em; }
.hash { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: .88em; overflow-wrap: anywhere; }
figure { margin: .6em 0 1.2em; }
figcaption { font-size: .9em; color: #4a4a4a; }
svg.chart { display: block; width: 100%; max-width: 46em; height: auto; }
svg.chart text { font-family: "DejaVu Sans", "Segoe UI", sans-serif; font-size: 12px; fill: #333; }
footer { margin-top: 2em; padding-top: .4em; border-top: 1px solid #d0d0d0; font-size: .85em; color: #555; }
@media print {
  @page { size: A4; margin: 14mm 12mm 16mm; }
  body { max-width: none; margin: 0; padding: 0; font-size: 9.5pt; }
  h2, h3 { break-after: avoid; }
  table.fields, table.verdict, figure, tr { break-inside: avoid; }
  table.grid thead { display: table-header-group; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

}  // namespace

// Only the title is escaped here, so the body must be built from the escaping fragment makers. The
// policy forbids every source except inline style, which is what kStyle needs.
std::string HtmlPage(std::string_view title, std::string_view body) {
  return std::string(
             "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             // Even a text that escaped its escaping could neither run nor fetch anything.
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<meta name=\"generator\" content=\"carousel-service ") +
         kCarouselVersion + "\">\n<title>" + HtmlText(title) + "</title>\n<style>" + std::string(kStyle) +
         "</style>\n</head>\n<body>\n" + std::string(body) + "<footer>Made by carousel-service " + kCarouselVersion +
         " from its service logs.</footer>\n</body>\n</html>\n";
}

// A non-empty tone adds "verdict" and the tone. "bad" gives class "fields verdict bad", matching
// table.verdict.bad in kStyle. An empty tone gives a plain fields table.
std::string HtmlFields(const std::vector<ReportField>& fields, std::string_view tone) {
  std::string html = "<table class=\"fields";
  if (!tone.empty()) html += " verdict " + std::string(tone);
  html += "\">\n";
  for (const ReportField& field : fields) {
    html += "<tr><th scope=\"row\">" + HtmlText(field.name) + "</th><td>" + HtmlText(field.value) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string HtmlTable(const ReportTable& table, const std::vector<std::pair<std::size_t, std::size_t>>& marked) {
  // A column with no flag counts as text, so numbers may be shorter than head.
  const auto numbers = [&table](std::size_t i) { return i < table.numbers.size() && table.numbers[i]; };
  std::string html = "<table class=\"grid\">\n<thead><tr>";
  for (std::size_t i = 0; i < table.head.size(); ++i) {
    html += std::string(numbers(i) ? "<th scope=\"col\" class=\"n\">" : "<th scope=\"col\">") + HtmlText(table.head[i]) +
            "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    html += "<tr>";
    for (std::size_t i = 0; i < table.rows[r].size(); ++i) {
      // marked holds (row, column) pairs counted from the first body row. Each cell searches the
      // whole list, so duplicates and pairs outside the table have no further effect.
      const bool mark = std::find(marked.begin(), marked.end(), std::make_pair(r, i)) != marked.end();
      // The class is "n", "mark", "n mark" or empty. A marked number cell in column 2 gets
      // class="n mark", so it is both right-aligned and highlighted.
      std::string classes = std::string(numbers(i) ? "n" : "") + (mark ? (numbers(i) ? " mark" : "mark") : "");
      html += (classes.empty() ? std::string("<td>") : "<td class=\"" + classes + "\">") + HtmlText(table.rows[r][i]) +
              "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n";
  // Notes follow the table as separate paragraphs styled as notes.
  for (const std::string& note : table.notes) html += HtmlParagraph(note, "note");
  return html;
}

// Newlines become spaces before escaping, so a multi-line note renders as one paragraph. An empty
// cssClass gives a bare <p>.
std::string HtmlParagraph(std::string_view text, std::string_view cssClass) {
  std::string plain(text);
  for (char& c : plain) c = c == '\n' ? ' ' : c;
  return (cssClass.empty() ? std::string("<p>") : "<p class=\"" + std::string(cssClass) + "\">") + HtmlText(plain) +
         "</p>\n";
}

// Maps a log's state to one of the verdict tones that HtmlFields expects. Intact gives "good",
// Altered gives "bad", and every other kind gives "warn".
std::string_view ToneOf(const LogState& state) {
  if (state.kind == LogState::Kind::Intact) return "good";
  if (state.kind == LogState::Kind::Altered) return "bad";
  return "warn";
}

}  // namespace servicelog
