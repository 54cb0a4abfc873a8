#include "serial/fake_port.h"

#include <cerrno>

namespace serial {

void FakePort::Purge() {
  ++purges_;
  CountDropped(pending_.size() + late_.size());
  pending_.clear();
  late_.clear();
  log_.push_back("purge");
}

std::string FakePort::DropStray() {
  ++purges_;
  log_.push_back("drop stray");
  std::string stray;
  stray.swap(pending_);
  const bool complete = stray.size() >= 2 && stray[stray.size() - 2] == '\r' && stray.back() == '\n';
  if (complete) return stray;
  CountDropped(stray.size());
  return {};
}

bool FakePort::Write(std::string_view bytes) {
  frames_.emplace_back(bytes);
  log_.push_back("write " + std::string(bytes));
  if (responder_) pending_ += responder_(frames_.back());
  return true;
}

std::string FakePort::Read(std::size_t maxBytes, std::chrono::milliseconds) {
  ++reads_;
  log_.push_back("read");
  // As a line's read: the reply ends at its first CR LF; what follows waits.
  std::string got = pending_.substr(0, maxBytes);
  if (const std::size_t end = got.find("\r\n"); end != std::string::npos) got.resize(end + 2);
  pending_.erase(0, got.size());
  pending_ += late_;
  late_.clear();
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

OpenOutcome FakeDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& /*stop*/) {
  opened_.push_back(path);
  lastSettings_ = settings;
  if (auto r = refused_.find(path); r != refused_.end()) return OpenOutcome{nullptr, r->second};
  auto p = ports_.find(path);
  if (p == ports_.end()) return OpenOutcome{nullptr, ENOENT};
  return OpenOutcome{std::make_unique<FakePortHandle>(*p->second.first), p->second.second};
}

}  // namespace serial
