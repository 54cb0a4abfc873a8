// The serving loop on the platform's own line in a thread, and the program's
// end of that line, for the tests: a pseudo-terminal and its slave on Linux,
// a TCP port and a Winsock client under wine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/carousel_model.h"
#include "sim/controller.h"
#include "sim/event_log.h"
#include "sim/served_line.h"
#include "sim/server.h"
#include "sim/stop_signal.h"

namespace sim {

/// The platform's line for the simulator to serve on; null with the reason in error.
std::unique_ptr<ServedLine> OpenTestLine(const StopSignal& stop, std::string& error);

/// The program's end of a served line, opened as a plain program opens it
/// (a pseudo-terminal raw at 9600 baud with parity); closed when destroyed.
class HostEnd {
 public:
  explicit HostEnd(const ServedLine& line);
  ~HostEnd();
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  bool Opened() const;
  /// Sends every byte; false when the line took them not all.
  bool Send(const std::string& bytes);
  /// What came up to and including the first CR LF, or within five seconds.
  std::string ReadReply();
  /// What came until the other end closed the line or `within` passed;
  /// `ended` says which.
  std::string ReadUntilEnd(std::chrono::milliseconds within, bool& ended);

 private:
  /// Waits up to 50 ms for bytes: how many came, 0 for none yet, -1 when
  /// the other end closed the line.
  int ReadSome(char* into, std::size_t most);

  std::intptr_t native_;
};

/// The simulator's serving loop on the platform's line, in a thread.
class ServingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  virtual ServeSettings Settings() const { return {}; }
  virtual FaultSettings Faults() const { return {}; }

  /// Raises the stop and waits until the loop has returned.
  void StopServing();
  /// The trace's lines so far.
  std::vector<std::string> Trace() const;
  /// Waits until the trace holds `count` lines that contain `text`.
  bool WaitForTrace(const std::string& text, std::size_t count = 1) const;
  /// Waits until a program has detached.
  bool WaitUntilDetached() const;
  /// Waits until `count` request lines were handled.
  bool WaitHandled(uint64_t count) const;

  StopSignal stop;
  std::unique_ptr<ServedLine> line;
  CarouselModel model{ModelSettings{}};
  std::optional<Controller> controller;
  std::ostringstream log;
  std::string tracePath;
  std::ofstream traceFile;
  std::optional<EventLog> events;
  std::optional<Server> server;
  std::thread serving;
};

}  // namespace sim
