// The service report as an HTML page: the parts of the text report, in the
// same order and words, with the log's verdict marked by its colour.
#include "servicelog/html_page.h"
#include "servicelog/report_parts.h"
#include "servicelog/safe_text.h"

namespace servicelog {

std::string HtmlReport(const ReportParts& parts, const SessionRecord& record) {
  const std::string device = record.serial ? "device " + std::to_string(*record.serial) : "device not read";
  std::string body = "<h1>" + HtmlText(parts.title) + "</h1>\n";
  // What the log is comes first, as in every format.
  body += "<h2>The log</h2>\n" + HtmlFields(parts.log, ToneOf(parts.state));
  body += "<h2>" + HtmlText(parts.heading) + "</h2>\n" + HtmlFields(parts.run);
  if (!parts.check) {
    body += "<h2>Commands</h2>\n" + HtmlTable(parts.commands) + HtmlFields({parts.atTheMenu});
    body += "<h2>Test cycles</h2>\n" + (parts.cycles.rows.empty() ? HtmlParagraph("none") : HtmlTable(parts.cycles));
  }
  body += "<h2>The end</h2>\n" + HtmlFields(parts.end);
  body += "<h2>Summary</h2>\n" + HtmlFields(parts.summary);
  return HtmlPage(parts.title + ", " + device, body);
}

}  // namespace servicelog
