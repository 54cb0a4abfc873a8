#include "servicelog/history.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "servicelog/safe_text.h"

namespace servicelog {

namespace {

constexpr std::size_t kMostKeyText = 48;

std::string Mean(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Plain(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

/// The local date the session began; a log's text, so made safe to show.
std::string DateOf(const SessionSummary& s) {
  return s.startIso.size() >= 10 ? TerminalSafe(s.startIso.substr(0, 10)) : "?";
}

/// The keys run, each once in the order first used, with a count when repeated.
std::string KeysText(const SessionRecord& record) {
  std::vector<std::pair<std::string, int64_t>> keys;
  for (const CommandRecord& c : record.commands) {
    if (c.key == "-") continue;
    const std::string key = KeyInWords(c.key);
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
    if (it == keys.end()) keys.emplace_back(key, 1);
    else ++it->second;
  }
  std::string text;
  for (const auto& [key, count] : keys) {
    if (!text.empty()) text += ' ';
    text += key + (count > 1 ? "\xC3\x97" + std::to_string(count) : "");
    if (text.size() > kMostKeyText * 4) break;
  }
  return text;
}

/// Cut to `columns` characters, with an ellipsis where it was cut.
std::string Squeeze(const std::string& text, std::size_t columns) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == columns - 1 && text.size() - i > 1) {
      std::size_t rest = 0;
      for (std::size_t j = i; j < text.size(); ++j) rest += (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80;
      if (rest > 1) return text.substr(0, i) + "\xE2\x80\xA6";
    }
    ++count;
  }
  return text;
}

std::string Pad(std::string text, std::size_t columns) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (count < columns) text.append(columns - count, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string CsvCell(const std::string& text) {
  const std::string safe = TerminalSafe(text);
  if (safe.find_first_of(",\"") == std::string::npos) return safe;
  std::string quoted = "\"";
  for (const char c : safe) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonText(const std::string& text) {
  std::string out;
  AppendJsonText(out, text);
  return out;
}

/// For one device: per session and test, the mean and whether it drifts,
/// against the first mean recorded.
struct Drift {
  std::array<std::optional<double>, kHistoryTests.size()> first{};
  std::array<std::string, kHistoryTests.size()> firstDate{};
};

bool Drifts(const Drift& d, std::size_t test, double mean) {
  return d.first[test] && mean > *d.first[test] * kDriftFactor;
}

std::string Percent(const Drift& d, std::size_t test, double mean) {
  if (!d.first[test] || *d.first[test] <= 0) return {};
  const double change = (mean / *d.first[test] - 1.0) * 100.0;
  char text[16];
  std::snprintf(text, sizeof text, "%+.0f%%", change);
  return text;
}

std::string DeviceHistory(const History& history, int64_t serial, ReportFormat format) {
  std::vector<const SessionSummary*> sessions;
  for (const SessionSummary& s : history.sessions) {
    if (s.serial == serial) sessions.push_back(&s);
  }
  Drift drift;
  std::string out;
  if (format == ReportFormat::Csv) {
    out = "date,start,operator,ticket,site,commands,keys,faults,line_losses";
    for (const std::string_view test : kHistoryTests) {
      out += "," + std::string(test) + "_mean_seconds," + std::string(test) + "_drift";
    }
    out += ",log\n";
  } else if (format == ReportFormat::Json) {
    out = "{\"history\":\"device\",\"serialNumber\":" + std::to_string(serial) + ",\"driftAbove\":" + Plain(kDriftFactor) +
          ",\"sessions\":[";
  } else {
    out = "History of the device with serial number " + std::to_string(serial) + ": " +
          std::to_string(sessions.size()) + (sessions.size() == 1 ? " session" : " sessions") + ", oldest first\n";
    if (sessions.empty()) return out + "  no session of this device in the log folder\n";
    out += "  Date        Operator              Ticket        Commands                          Faults  Turn"
           "                Shovel              Swap\n";
  }
  bool anyDrift = false;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const SessionSummary& s = *sessions[i];
    std::array<std::string, kHistoryTests.size()> cells;
    std::array<bool, kHistoryTests.size()> drifting{};
    for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
      if (!s.means[k]) {
        cells[k] = "-";
        continue;
      }
      const double mean = *s.means[k];
      drifting[k] = Drifts(drift, k, mean);
      anyDrift = anyDrift || drifting[k];
      cells[k] = Mean(mean);
      if (drift.first[k] && i > 0) {
        const std::string percent = Percent(drift, k, mean);
        if (drifting[k]) cells[k] += " " + percent + " DRIFT";
      }
      if (!drift.first[k]) {
        drift.first[k] = mean;
        drift.firstDate[k] = DateOf(s);
      }
    }
    const std::string commands = std::to_string(s.commands) + (s.keys.empty() ? "" : ": " + s.keys);
    if (format == ReportFormat::Csv) {
      out += CsvCell(DateOf(s)) + "," + CsvCell(s.startIso) + "," + CsvCell(s.operatorName) + "," + CsvCell(s.ticket) +
             "," + CsvCell(s.site) + "," + std::to_string(s.commands) + "," + CsvCell(s.keys) + "," +
             std::to_string(s.faults) + "," + std::to_string(s.lineLosses);
      for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
        out += "," + (s.means[k] ? Plain(*s.means[k]) : "") + "," + (drifting[k] ? "yes" : "");
      }
      out += "," + CsvCell(s.file) + "\n";
    } else if (format == ReportFormat::Json) {
      out += (i == 0 ? "" : ",");
      out += "{\"date\":" + JsonText(DateOf(s)) + ",\"start\":" + JsonText(s.startIso) +
             ",\"operator\":" + JsonText(s.operatorName) + ",\"ticket\":" + JsonText(s.ticket) +
             ",\"site\":" + JsonText(s.site) + ",\"commands\":" + std::to_string(s.commands) +
             ",\"keys\":" + JsonText(s.keys) + ",\"faults\":" + std::to_string(s.faults) +
             ",\"lineLosses\":" + std::to_string(s.lineLosses) + ",\"meanCycleSeconds\":{";
      for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
        out += (k == 0 ? "\"" : ",\"") + std::string(kHistoryTests[k]) + "\":" + (s.means[k] ? Plain(*s.means[k]) : "null");
      }
      out += "},\"drift\":{";
      for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
        out += (k == 0 ? "\"" : ",\"") + std::string(kHistoryTests[k]) + "\":" + (drifting[k] ? "true" : "false");
      }
      out += "},\"log\":" + JsonText(s.file) + "}";
    } else {
      out += TrimRight("  " + Pad(DateOf(s), 10) + "  " + Pad(Squeeze(TerminalSafe(s.operatorName), 20), 20) + "  " +
                       Pad(Squeeze(TerminalSafe(s.ticket.empty() ? "-" : s.ticket), 12), 12) + "  " +
                       Pad(Squeeze(TerminalSafe(commands), 32), 32) + "  " +
                       PadLeft(std::to_string(s.faults), 6) +
                       "  " + Pad(cells[0], 18) + "  " + Pad(cells[1], 18) + "  " + cells[2]) +
             "\n";
    }
  }
  if (format == ReportFormat::Json) return out + "]}\n";
  if (format == ReportFormat::Text) {
    out += "  Mean cycle times per test; DRIFT marks a mean more than 20% above the first one recorded";
    std::string firsts;
    for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
      if (!drift.first[k]) continue;
      firsts += (firsts.empty() ? "" : ", ") + std::string(kHistoryTests[k]) + " " + Mean(*drift.first[k]) + " on " +
                drift.firstDate[k];
    }
    out += firsts.empty() ? ".\n" : " (" + firsts + ").\n";
    if (anyDrift) out += "  A drifting cycle time is how wear shows before a part fails.\n";
  }
  return out;
}

std::string Devices(const History& history, ReportFormat format) {
  struct Device {
    int64_t sessions = 0;
    const SessionSummary* last = nullptr;
  };
  std::map<int64_t, Device> devices;
  int64_t unknown = 0;
  for (const SessionSummary& s : history.sessions) {
    if (!s.serial) {
      ++unknown;
      continue;
    }
    Device& d = devices[*s.serial];
    ++d.sessions;
    d.last = &s;  // the sessions are oldest first
  }
  std::string out;
  if (format == ReportFormat::Csv) {
    out = "serial_number,sessions,last_visit,operator,ticket,site,log\n";
  } else if (format == ReportFormat::Json) {
    out = "{\"history\":\"devices\",\"devices\":[";
  } else {
    out = "Devices in the log folder: " + std::to_string(devices.size()) + ", each with its last visit\n";
    if (devices.empty()) out += "  none\n";
    else out += "  Serial  Sessions  Last visit  Operator              Ticket        Site\n";
  }
  bool first = true;
  for (const auto& [serial, d] : devices) {
    const SessionSummary& s = *d.last;
    if (format == ReportFormat::Csv) {
      out += std::to_string(serial) + "," + std::to_string(d.sessions) + "," + CsvCell(s.startIso) + "," +
             CsvCell(s.operatorName) + "," + CsvCell(s.ticket) + "," + CsvCell(s.site) + "," + CsvCell(s.file) + "\n";
    } else if (format == ReportFormat::Json) {
      out += std::string(first ? "" : ",") + "{\"serialNumber\":" + std::to_string(serial) +
             ",\"sessions\":" + std::to_string(d.sessions) + ",\"lastVisit\":" + JsonText(s.startIso) +
             ",\"operator\":" + JsonText(s.operatorName) + ",\"ticket\":" + JsonText(s.ticket) +
             ",\"site\":" + JsonText(s.site) + ",\"log\":" + JsonText(s.file) + "}";
    } else {
      char head[64];
      std::snprintf(head, sizeof head, "  %6lld  %8lld  ", static_cast<long long>(serial),
                    static_cast<long long>(d.sessions));
      out += TrimRight(head + Pad(DateOf(s), 10) + "  " + Pad(Squeeze(TerminalSafe(s.operatorName), 20), 20) + "  " +
                       Pad(Squeeze(TerminalSafe(s.ticket.empty() ? "-" : s.ticket), 12), 12) + "  " +
                       Squeeze(TerminalSafe(s.site.empty() ? "-" : s.site), 24)) +
             "\n";
    }
    first = false;
  }
  if (format == ReportFormat::Json) {
    return out + "],\"sessionsWithoutSerialNumber\":" + std::to_string(unknown) +
           ",\"filesNotLogs\":" + std::to_string(history.notLogs) + "}\n";
  }
  if (format == ReportFormat::Text) {
    if (unknown > 0) out += "  " + std::to_string(unknown) + " session(s) without a serial number (no link)\n";
    if (history.notLogs > 0) out += "  " + std::to_string(history.notLogs) + " file(s) that are no service log\n";
  }
  return out;
}

}  // namespace

SessionSummary SummaryOf(const SessionRecord& record, std::string file) {
  SessionSummary s;
  s.file = std::move(file);
  s.startIso = record.startIso;
  if (const std::optional<WallTime> start = ParseIsoTime(record.startIso)) s.epoch = start->epoch;
  s.serial = record.serial;
  s.operatorName = record.operatorName;
  s.ticket = record.ticket;
  s.site = record.site;
  for (const CommandRecord& c : record.commands) s.commands += c.key != "-";
  s.commands += record.commandsLeftOut;
  s.keys = KeysText(record);
  s.faults = record.FaultTotal();
  s.lineLosses = static_cast<int64_t>(record.lineLosses.size()) + record.lineLossesLeftOut;
  for (std::size_t k = 0; k < kHistoryTests.size(); ++k) {
    const CycleStats cycles = record.CyclesOf(kHistoryTests[k]);
    if (cycles.cycles > 0) s.means[k] = cycles.Mean();
  }
  return s;
}

void SortSessions(std::vector<SessionSummary>& sessions) {
  std::stable_sort(sessions.begin(), sessions.end(), [](const SessionSummary& a, const SessionSummary& b) {
    const int64_t ta = a.epoch.value_or(INT64_MAX), tb = b.epoch.value_or(INT64_MAX);
    if (ta != tb) return ta < tb;
    return a.file < b.file;
  });
}

History ReadHistory(const std::string& folder, std::string& problem) {
  History history;
  problem = FolderOpenToOthers(folder);
  if (!problem.empty()) return history;
  for (const std::string& name : ListLogFiles(folder)) {
    const std::string path = JoinPath(folder, name);
    std::string unread;
    const SessionRecord record = ReadSessionRecord(path, true, unread, true);
    if (!unread.empty() || !record.isLog) {
      ++history.notLogs;
      continue;
    }
    history.sessions.push_back(SummaryOf(record, path));
  }
  SortSessions(history.sessions);
  return history;
}

std::string FormatHistory(const History& history, std::optional<int64_t> serial, ReportFormat format) {
  return serial ? DeviceHistory(history, *serial, format) : Devices(history, format);
}

}  // namespace servicelog
