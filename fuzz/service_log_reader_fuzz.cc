// Whatever bytes a file given to --log holds, the reader gives a record and a
// report in every format without faults: counts never negative, every report
// valid UTF-8 with no control character but the newline, an HTML page with
// no element of the log's, the log's state one of --verify's whatever key
// checks its signature, and the chain's verdict the same whatever the
// chunks the bytes came in (a CR at a chunk's end included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "servicelog/history.h"
#include "servicelog/key_format.h"
#include "servicelog/log_state.h"
#include "servicelog/report.h"
#include "servicelog/safe_text.h"

namespace {

servicelog::SessionRecord InChunks(std::string_view bytes, std::size_t chunk, bool quick) {
  servicelog::RecordBuilder builder(quick);
  servicelog::LineSplitter splitter([&builder](const servicelog::LogLine& line) { builder.Line(line); }, !quick);
  for (std::size_t i = 0; i < bytes.size(); i += chunk) splitter.Add(bytes.substr(i, chunk));
  splitter.Finish();
  return builder.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const servicelog::SessionRecord record = servicelog::RecordOfText(bytes);
  if (record.unreadableLines < 0 || record.menuRequests < 0 || record.FaultTotal() < 0) std::abort();
  for (const servicelog::CommandRecord& c : record.commands) {
    if (c.requests < 0 || c.faults < 0 || c.cycles.cycles < 0 || c.answered < 0 || c.unanswered < 0) std::abort();
    // The times kept are the timed cycles', fewer only past the record's budget.
    if (c.cyclesLogged < 0 || c.cycleTimes.size() > static_cast<std::size_t>(c.cycles.cycles)) std::abort();
    for (const double t : c.cycleTimes) {
      if (!(t >= 0)) std::abort();
    }
  }
  // Checked with a key of its own: no log it reads is signed by it.
  static const servicelog::ecdsa::KeyPair key = *servicelog::ecdsa::Generate();
  servicelog::SessionRecord checked = record;
  checked.signature =
      servicelog::CheckSignature(record, {key.point, servicelog::Fingerprint(key.point), true, {}});
  if (checked.signature.state == servicelog::SignatureCheck::State::Holds) std::abort();
  for (const servicelog::SessionRecord* r : {&record, static_cast<const servicelog::SessionRecord*>(&checked)}) {
    const servicelog::LogState state = servicelog::StateOf(*r);
    if (state.status < 0 || state.status > 5 || state.text.empty()) std::abort();
    for (const auto format : {servicelog::ReportFormat::Text, servicelog::ReportFormat::Json, servicelog::ReportFormat::Csv,
                              servicelog::ReportFormat::Html}) {
      const std::string report = servicelog::FormatReport(*r, {"fuzz.jsonl", "the group x may write"}, format);
      if (!servicelog::IsTerminalSafe(report)) std::abort();
      if (format == servicelog::ReportFormat::Html && (report.find("<script") != std::string::npos ||
                                                       report.find("<h1>") != report.rfind("<h1>"))) {
        std::abort();
      }
    }
  }
  // The same lines in other chunks: the same verdict and the same counts.
  const servicelog::SessionRecord chunked = InChunks(bytes, size % 7 + 1, false);
  if (chunked.chain.state != record.chain.state || chunked.chain.line != record.chain.line ||
      chunked.chain.lastHash != record.chain.lastHash || chunked.chain.sealed != record.chain.sealed ||
      chunked.lines != record.lines || chunked.crlfLines != record.crlfLines ||
      chunked.unreadableLines != record.unreadableLines || chunked.commands.size() != record.commands.size()) {
    std::abort();
  }
  // The history's quick reading of the same file.
  const servicelog::SessionRecord quick = InChunks(bytes, 4096, true);
  if (quick.isLog != record.isLog) std::abort();
  servicelog::History history;
  if (quick.isLog) history.runs.push_back(servicelog::SummaryOf(quick, "fuzz.jsonl"));
  for (const auto format : {servicelog::ReportFormat::Text, servicelog::ReportFormat::Json, servicelog::ReportFormat::Csv,
                            servicelog::ReportFormat::Html}) {
    for (const bool all : {false, true}) {
      if (!servicelog::IsTerminalSafe(servicelog::FormatHistory(history, quick.serial, all, format))) std::abort();
      if (!servicelog::IsTerminalSafe(servicelog::FormatHistory(history, std::nullopt, all, format))) std::abort();
    }
  }
  return 0;
}
