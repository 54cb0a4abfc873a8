// In-memory serial ports for tests: a controller played by a function,
// every frame and purge recorded. Underneath is the real line policy
// (serial/policy/reply_line.h) over an in-memory transport on a manual clock, so the
// drain of late replies, the grace and the stray-drop are the real ones.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/policy/reply_line.h"
#include "serial/port.h"
#include "serial/testing/fake_transport_test_support.h"

namespace serial {

class FakePort : public Port {
 public:
  /// Gives the bytes a request frame (with its CR) is answered with.
  using Responder = std::function<std::string(const std::string& frame)>;

  FakePort();

  void Purge() override;
  std::string DropStray() override;
  std::string AwaitLateReply() override;
  bool Write(std::string_view bytes) override;
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override;
  std::size_t DroppedBytes() const override { return line_.DroppedBytes(); }
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return line_.LostAt(); }
  LossWatch WatchForLoss() override { return line_.WatchForLoss(); }
  bool LookForLoss() override { return line_.LookForLoss(); }

  /// The responder's answer arrives as soon as the request is written.
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  /// Bytes that come in just after the next read has ended.
  void ArriveLate(std::string bytes) { late_ += bytes; }
  /// From now on the far end is gone, as a vanished device would be: the
  /// line finds it so at its next use, and LostAt tells when.
  void Lose() { transport_->Lose(); }
  /// The line's waits end early for `stop` (the device's open hands it on).
  void UseStop(OperatorStop& stop) { line_.SetStop(stop); }
  /// The line beneath, for tests that place bytes at chosen instants.
  FakeTransport& Transport() { return *transport_; }
  ManualLineClock& Clock() { return clock_; }

  /// Frames written, in order, with their CR.
  const std::vector<std::string>& Frames() const { return frames_; }
  /// Frames written, without their CR.
  std::vector<std::string> Requests() const;
  int Purges() const { return purges_; }
  int Reads() const { return reads_; }
  /// Events in order: "purge", "drop stray", "await late reply", "write <frame>", "read".
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog();

 private:
  ManualLineClock clock_;
  FakeTransport* transport_;  // owned by line_
  ReplyLine line_;
  Responder responder_;
  std::string late_;
  std::vector<std::string> frames_;
  std::vector<std::string> log_;
  int purges_ = 0;
  int reads_ = 0;
};

/// A device layer whose paths lead to FakePorts registered beforehand; any
/// other path fails with ENOENT.
class FakeDevice : public Device {
 public:
  /// Registers the port reachable at `path`; `status` is the open result.
  FakePort& Add(const std::string& path, int status = 0);
  /// Makes opening `path` fail with `error`.
  void Refuse(const std::string& path, int error) { refused_[path] = error; }
  const std::vector<std::string>& Opened() const { return opened_; }
  const LineSettings& LastSettings() const { return lastSettings_; }

 protected:
  OpenOutcome OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) override;

 private:
  std::map<std::string, std::pair<std::unique_ptr<FakePort>, int>> ports_;
  std::map<std::string, int> refused_;
  std::vector<std::string> opened_;
  LineSettings lastSettings_;
};

/// A port handle that forwards to a FakePort owned elsewhere.
class FakePortHandle : public Port {
 public:
  explicit FakePortHandle(FakePort& port) : port_(port) {}
  void Purge() override { port_.Purge(); }
  std::string DropStray() override { return port_.DropStray(); }
  std::string AwaitLateReply() override { return port_.AwaitLateReply(); }
  std::size_t DroppedBytes() const override { return port_.DroppedBytes(); }
  std::optional<std::chrono::system_clock::time_point> LostAt() const override { return port_.LostAt(); }
  LossWatch WatchForLoss() override { return port_.WatchForLoss(); }
  bool LookForLoss() override { return port_.LookForLoss(); }
  bool Write(std::string_view bytes) override { return port_.Write(bytes); }
  std::string Read(std::size_t maxBytes, std::chrono::milliseconds timeout) override {
    return port_.Read(maxBytes, timeout);
  }

 private:
  FakePort& port_;
};

}  // namespace serial
