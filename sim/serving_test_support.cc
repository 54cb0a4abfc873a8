/*
 * Runs the serving loop for tests and plays the program on the other end. SetUp builds the line, a
 * trace file, the event log, the controller and the server in that order, then starts Run on its
 * own thread; TearDown stops that thread and releases everything. The wait helpers poll every 1 ms
 * until a deadline, either rereading the whole trace file or reading the server's atomic counters,
 * so a test can wait on the serving thread without sharing any lock with it.
 */
#include "sim/serving_test_support.h"

#include <atomic>
#include <filesystem>

namespace sim {
namespace {

using namespace std::chrono_literals;

/// Polls `done` until it holds or `within` passes.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (done()) return true;
    // The condition is checked before the deadline, so a condition that holds just as time runs
    // out still counts.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

std::string HostEnd::ReadReply() {
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Ends at the first CR LF anywhere in what came, so bytes that arrived in the same read after it
  // are returned too.
  while (reply.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buffer[64];
    const int size = ReadSome(buffer, sizeof buffer);
    // Only a closed far end stops the loop early; a quiet 50 ms returns 0 and the loop goes round
    // until the deadline.
    if (size < 0) break;
    reply.append(buffer, static_cast<std::size_t>(size));
  }
  return reply;
}

std::string HostEnd::ReadUntilEnd(std::chrono::milliseconds within, bool& ended) {
  std::string got;
  ended = false;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    char buffer[64];
    const int size = ReadSome(buffer, sizeof buffer);
    // A read of 0 means nothing has come yet and the loop keeps waiting; only -1 counts as the
    // end.
    ended = size < 0;
    if (size > 0) got.append(buffer, static_cast<std::size_t>(size));
  }
  return got;
}

void ServingTest::SetUp() {
  ASSERT_TRUE(stop.Valid());
  std::string error;
  line = OpenTestLine(stop, error);
  ASSERT_NE(line, nullptr) << error;
  // The steady-clock count together with this counter gives each fixture in one process its own
  // path, such as "...-812345-0.jsonl" and then "...-812345-1.jsonl".
  static std::atomic<int> runs{0};
  tracePath = (std::filesystem::temp_directory_path() /
               ("carousel-sim-trace-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                "-" + std::to_string(runs++) + ".jsonl"))
                  .string();
  traceFile.open(tracePath, std::ios::out | std::ios::binary);
  ASSERT_TRUE(traceFile.is_open()) << tracePath;
  events.emplace(log, &traceFile);
  controller.emplace(model, Faults());
  server.emplace(*line, model, *controller, *events, Settings());
  serving = std::thread([this] { server->Run(); });
}

void ServingTest::TearDown() {
  StopServing();
  // The server holds a reference to the line, so the server is destroyed before the line.
  server.reset();
  line.reset();
  traceFile.close();
  std::error_code ignored;
  if (!tracePath.empty()) std::filesystem::remove(tracePath, ignored);
}

void ServingTest::StopServing() {
  // Both tests and TearDown call this, so a second call finds the thread already joined and
  // returns.
  if (!serving.joinable()) return;
  stop.Raise();
  serving.join();
}

std::vector<std::string> ServingTest::Trace() const {
  std::ifstream in(tracePath, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  return lines;
}

bool ServingTest::WaitForTrace(const std::string& text, std::size_t count) const {
  return WaitFor(
      [&] {
        std::size_t found = 0;
        // Each trace line counts once, however often the text appears in it.
        for (const std::string& entry : Trace()) found += entry.find(text) != std::string::npos;
        return found >= count;
      },
      10s);
}

bool ServingTest::WaitUntilDetached() const {
  return WaitFor([&] { return server->Detaches() > 0; }, 10s);
}

bool ServingTest::WaitHandled(uint64_t count) const {
  return WaitFor([&] { return server->LinesHandled() >= count; }, 5s);
}

}  // namespace sim
