/*
 * In-memory ports and a device layer for tests: each FakePort wraps a real ReplyLine over a
 * FakeTransport on a manual clock and logs every call. On each write, the transport gets the
 * responder's answer, and after each read it gets any late bytes. FakeDevice hands out non-owning
 * FakePortHandles, so the registered ports outlive every open.
 */
#include "serial/testing/fake_port_test_support.h"

#include <cerrno>
#include <utility>

namespace serial {

namespace {

// Gives the transport to line_ while keeping a raw pointer in transport_, which has no initializer
// of its own, so the stored pointer stays.
std::unique_ptr<FakeTransport> MakeTransport(ManualLineClock& clock, FakeTransport*& keep) {
  auto transport = std::make_unique<FakeTransport>(clock);
  keep = transport.get();
  return transport;
}

}  // namespace

FakePort::FakePort() : line_(MakeTransport(clock_, transport_), NoOperatorStop(), clock_) {
  // The answer arrives as the request is written, so the next Read finds it waiting.
  transport_->OnWrite([this](std::string_view bytes) {
    if (responder_) transport_->Arrive(responder_(std::string(bytes)));
  });
}

void FakePort::Purge() {
  ++purges_;
  log_.push_back("purge");
  line_.Purge();
}

std::string FakePort::DropStray() {
  ++purges_;
  log_.push_back("drop stray");
  return line_.DropStray();
}

std::string FakePort::AwaitLateReply() {
  ++purges_;
  log_.push_back("await late reply");
  return line_.AwaitLateReply();
}

bool FakePort::Write(std::string_view bytes) {
  frames_.emplace_back(bytes);
  log_.push_back("write " + std::string(bytes));
  return line_.Write(bytes);
}

std::string FakePort::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  ++reads_;
  log_.push_back("read");
  std::string got = line_.Read(maxBytes, timeout);
  // Late bytes come only after the read has ended, so the next purge, stray-drop or read meets
  // them.
  transport_->Arrive(std::exchange(late_, {}));
  return got;
}

std::vector<std::string> FakePort::Requests() const {
  std::vector<std::string> requests;
  for (const std::string& frame : frames_) {
    requests.push_back(!frame.empty() && frame.back() == '\r' ? frame.substr(0, frame.size() - 1) : frame);
  }
  return requests;
}

void FakePort::ClearLog() {
  frames_.clear();
  log_.clear();
  purges_ = 0;
  reads_ = 0;
}

FakePort& FakeDevice::Add(const std::string& path, int status) {
  auto& slot = ports_[path];
  slot.first = std::make_unique<FakePort>();
  slot.second = status;
  return *slot.first;
}

OpenOutcome FakeDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
  opened_.push_back(path);
  lastSettings_ = settings;
  // A refusal is checked before the registered ports, so Refuse wins over Add for the same path;
  // the path and settings are recorded either way.
  if (auto r = refused_.find(path); r != refused_.end()) return OpenOutcome{nullptr, r->second};
  auto p = ports_.find(path);
  if (p == ports_.end()) return OpenOutcome{nullptr, ENOENT};
  p->second.first->UseStop(stop);
  return OpenOutcome{std::make_unique<FakePortHandle>(*p->second.first), p->second.second};
}

}  // namespace serial
