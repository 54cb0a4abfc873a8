#include "bench/link_bench_core.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <utility>

#include "bench/timing_summary.h"
#include "hostlink/host_link.h"
#include "serial/port_table.h"

namespace bench {

namespace {

constexpr double kBaud = 9600;
constexpr double kBitsPerByte = 11;  // start, 8 data, even parity, stop

double LineMs(std::size_t bytes) { return static_cast<double>(bytes) * kBitsPerByte * 1000.0 / kBaud; }

/// The link on a real line, without an operator to stop it.
struct Bench {
  explicit Bench(serial::Device& device) : ports(device) {}
  serial::PortTable ports;
  hostlink::HostLink link{ports, serial::NoOperatorStop()};
};

double TimeOne(hostlink::HostLink& link, const std::string& command, std::string& reply) {
  const auto start = std::chrono::steady_clock::now();
  reply = link.SendCommand(command);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::optional<LinkTimes> TimeTransactions(serial::Device& device, int port, int count, int& status) {
  Bench bench(device);
  status = bench.link.OpenLink(port);
  if (status != 0) return std::nullopt;
  // A first exchange settles the line before anything is timed.
  bench.link.CommRequest();
  LinkTimes times;
  for (const std::string& command : kLinkCommands) {
    CommandTimes& result = times[command];
    for (int i = 0; i < count; ++i) {
      std::string reply;
      result.ms.push_back(TimeOne(bench.link, command, reply));
      if (reply.empty() || reply[0] == 'E') {
        ++result.failed;
      } else {
        result.reply = reply;
      }
    }
  }
  return times;
}

std::optional<NoAnswerTimes> TimeNoAnswer(serial::Device& device, int port, int count, int& status) {
  Bench bench(device);
  status = bench.link.OpenLink(port);
  if (status != 0) return std::nullopt;
  NoAnswerTimes times;
  std::string reply;
  for (int i = 0; i < count; ++i) times.backToBack.push_back(TimeOne(bench.link, "RD DM6", reply));
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    times.alone.push_back(TimeOne(bench.link, "RD DM6", reply));
  }
  return times;
}

std::string FormatTimes(const LinkTimes& times) {
  std::string text;
  char number[32];
  for (const auto& [command, result] : times) {
    for (std::size_t i = 0; i < result.ms.size(); ++i) {
      std::snprintf(number, sizeof number, "%.3f", result.ms[i]);
      text += std::string(number) + "\t" + (i == 0 ? std::to_string(result.failed) : "-") + "\t" + command + "\t" +
              result.reply + "\n";
    }
  }
  return text;
}

LinkTimes ParseTimes(const std::string& text) {
  LinkTimes times;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string ms, failed, command, reply;
    if (!std::getline(fields, ms, '\t') || !std::getline(fields, failed, '\t') || !std::getline(fields, command, '\t')) {
      continue;
    }
    std::getline(fields, reply);
    CommandTimes& result = times[command];
    result.ms.push_back(std::stod(ms));
    if (failed != "-") result.failed = std::stoi(failed);
    if (!reply.empty()) result.reply = reply;
  }
  return times;
}

void PrintTimes(const LinkTimes& times, int count, int scanMs, const std::map<std::string, int>& sent) {
  std::printf("%-11s %7s %7s %7s %7s %7s %7s %7s %8s %7s %6s\n", "request", "mean", "median", "p95", "max", "limit",
              "mean/l", "p95/l", "fixed-55", "retries", "fails");
  double sumMean = 0, sumLimit = 0, sumFixed = 0;
  for (const std::string& command : kLinkCommands) {
    const auto found = times.find(command);
    if (found == times.end()) continue;
    const CommandTimes& result = found->second;
    const TimingSummary t = Summarize(result.ms);
    const std::size_t requestBytes = command.size() + 1;      // text and CR
    const std::size_t replyBytes = result.reply.size() + 2;  // text and CR LF
    const double limit = LineMs(requestBytes + replyBytes) + scanMs;
    const double fixed = LineMs(requestBytes) + hostlink::kReadTimeoutMs;
    const auto seen = sent.find(command);
    // The settling "CR" is one more request of its kind.
    const int retries = seen == sent.end() ? 0 : seen->second - count - (command == "CR" ? 1 : 0);
    std::printf("%-11s %7.2f %7.2f %7.2f %7.2f %7.2f %6.2fx %6.2fx %8.2f %7d %6d\n", command.c_str(), t.mean, t.median,
                t.p95, t.max, limit, t.mean / limit, t.p95 / limit, fixed, retries, result.failed);
    sumMean += t.mean;
    sumLimit += limit;
    sumFixed += fixed;
  }
  std::printf("%-11s %7.2f %7s %7s %7s %7.2f %6.2fx %7s %8.2f   (one of each)\n", "all", sumMean, "", "", "", sumLimit,
              sumMean / sumLimit, "", sumFixed);
  std::printf("times in ms; limit = (request + CR + reply + CR LF) bytes x 11 bits / 9600 baud + scan;\n"
              "fixed-55 = request line time + 55 ms, the cost of a read that always waits out its time-out\n"
              "(%.1fx the measured mean over one of each)\n",
              sumFixed / sumMean);
}

void PrintNoAnswer(const NoAnswerTimes& times) {
  const double reads = hostlink::kAttempts * hostlink::kReadTimeoutMs;
  std::printf("%-12s %7s %7s %7s %7s %8s\n", "", "mean", "median", "p95", "max", "mean/220");
  for (const auto& [name, ms] : {std::pair<const char*, const std::vector<double>&>{"back to back", times.backToBack},
                                 std::pair<const char*, const std::vector<double>&>{"alone", times.alone}}) {
    const TimingSummary t = Summarize(ms);
    std::printf("%-12s %7.2f %7.2f %7.2f %7.2f %7.2fx\n", name, t.mean, t.median, t.p95, t.max, t.mean / reads);
  }
}

}  // namespace bench
