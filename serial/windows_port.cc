#include "serial/windows_port.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>

#include "runtime/utf16_windows.h"
#include "serial/windows_line.h"

namespace serial {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::chrono::milliseconds Until(Instant deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
}

bool Same(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
  return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
         a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
         a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
         a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
         a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

int ErrorOr(int fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : fallback;
}

/// The Windows error code of a call that returned `ok`; 0 for success.
DWORD ErrorOf(BOOL ok) {
  if (ok) return 0;
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_INVALID_FUNCTION;  // failed, though without a word why
}

/// The real calls on an open communications handle, which they close at the end.
class HandleCalls : public CommCalls {
 public:
  explicit HandleCalls(HANDLE handle) : handle_(handle) {}
  ~HandleCalls() override { CloseHandle(handle_); }
  HandleCalls(const HandleCalls&) = delete;
  HandleCalls& operator=(const HandleCalls&) = delete;

  DWORD SetTimeouts(const COMMTIMEOUTS& timeouts) override {
    return ErrorOf(SetCommTimeouts(handle_, const_cast<COMMTIMEOUTS*>(&timeouts)));
  }
  DWORD Read(char* buffer, DWORD size, DWORD& got) override {
    return ErrorOf(ReadFile(handle_, buffer, size, &got, nullptr));
  }
  DWORD Write(const char* bytes, DWORD size, DWORD& written) override {
    return ErrorOf(WriteFile(handle_, bytes, size, &written, nullptr));
  }
  DWORD Purge() override { return ErrorOf(PurgeComm(handle_, PURGE_TXCLEAR | PURGE_RXCLEAR)); }
  DWORD CheckStatus() override {
    DWORD errors = 0;
    COMSTAT status{};
    return ErrorOf(ClearCommError(handle_, &errors, &status));
  }
  DWORD Queued(DWORD& bytes) override {
    DWORD errors = 0;
    COMSTAT status{};
    const DWORD error = ErrorOf(ClearCommError(handle_, &errors, &status));
    bytes = error == 0 ? status.cbInQue : 0;
    return error;
  }

 private:
  HANDLE handle_;
};

}  // namespace

WindowsPort::WindowsPort(HANDLE handle, std::shared_ptr<LineLoss> loss)
    : WindowsPort(std::make_unique<HandleCalls>(handle), std::move(loss)) {}

WindowsPort::WindowsPort(std::unique_ptr<CommCalls> calls, std::shared_ptr<LineLoss> loss)
    : calls_(std::move(calls)), loss_(std::move(loss)) {}

WindowsPort::~WindowsPort() = default;

bool WindowsPort::Succeeded(DWORD error) {
  if (error == 0) return true;
  if (!lost_ && IsLineLoss(error)) {
    lost_ = true;
    lostAt_ = std::chrono::system_clock::now();
    if (loss_ && !loss_->at) loss_->at = lostAt_;
  }
  return false;
}

bool WindowsPort::Apply(const COMMTIMEOUTS& timeouts) {
  if (applied_ && Same(*applied_, timeouts)) return true;
  if (!Succeeded(calls_->SetTimeouts(timeouts))) return false;
  applied_ = timeouts;
  return true;
}

bool WindowsPort::ReadSome(std::string& into, std::size_t most, std::optional<Instant> deadline) {
  const COMMTIMEOUTS timeouts =
      deadline ? ReadTimeouts(Until(*deadline), kWriteTimeout) : PendingReadTimeouts(kWriteTimeout);
  if (!Apply(timeouts)) return false;
  char buffer[256];
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, most));
  if (!Succeeded(calls_->Read(buffer, want, got))) return false;
  // Some drivers read a device that is gone as empty, without an error; its
  // status tells.
  if (got == 0) {
    const DWORD status = calls_->CheckStatus();
    if (IsLineLoss(status)) return Succeeded(status);
  }
  into.append(buffer, got);
  return true;
}

void WindowsPort::Purge() {
  if (guard_.Owed() && !lost_) {
    // A reply that comes after its read gave up would otherwise land in the
    // next request's read and be taken for that request's answer: the purge
    // below only drops what has already arrived. So the late bytes are let
    // in and dropped first, until every request has had its reply or the
    // line stayed quiet long enough (LateReplyGuard says how long).
    const Instant began = SteadyClock::now();
    while (guard_.Owed()) {
      const Instant deadline = guard_.DrainDeadline(began);
      if (Until(deadline).count() <= 0) break;
      std::string late;
      if (!ReadSome(late, 256, deadline) || late.empty()) break;  // quiet, or the line failed
      guard_.Heard(late, SteadyClock::now());
      CountDropped(late.size());
    }
  }
  guard_.Cleared();
  replyCutShort_ = false;
  CountDropped(surplus_.size());
  surplus_.clear();
  if (lost_) return;
  DWORD queued = 0;
  if (Succeeded(calls_->Queued(queued))) CountDropped(queued);
  Succeeded(calls_->Purge());
}

std::string WindowsPort::DropStray() {
  if (replyCutShort_ || lost_) {
    Purge();
    return {};
  }
  // What came since the last read: a complete reply there is the late
  // answer to the request just sent; anything else is noise. Bounded, so a
  // line that never stops talking cannot hold the link here.
  std::string pending = std::exchange(surplus_, {});
  const std::size_t heardAlready = pending.size();  // the guard heard the surplus with its read
  const Instant giveUp = SteadyClock::now() + kLongestDrain;
  for (;;) {
    const std::size_t before = pending.size();
    if (!ReadSome(pending, 256, std::nullopt) || pending.size() == before) break;
    if (SteadyClock::now() >= giveUp) break;
  }
  if (!lost_) Succeeded(calls_->Purge());
  if (pending.empty()) return {};
  guard_.Heard(std::string_view(pending).substr(heardAlready), SteadyClock::now());
  if (EndsInCrLf(pending)) return pending;
  CountDropped(pending.size());
  return {};
}

bool WindowsPort::Write(std::string_view bytes) {
  if (lost_) return false;
  guard_.Wrote();
  // The write time-out held by the driver bounds each WriteFile; every read
  // time-out set here carries it.
  if (!applied_ && !Apply(PendingReadTimeouts(kWriteTimeout))) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!Succeeded(calls_->Write(bytes.data(), static_cast<DWORD>(bytes.size()), written))) return false;
    if (written == 0) return false;  // timed out: the line does not take bytes
    bytes.remove_prefix(written);
  }
  return true;
}

std::string WindowsPort::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  ReplyRead reply(SteadyClock::now(), timeout, maxBytes);
  bool lineGone = lost_;
  // The controller ends its reply with CR LF: once that has come, waiting
  // out the time-out would only slow every transaction down.
  while (!lineGone && !reply.Done()) {
    const Instant deadline = reply.Deadline();
    if (Until(deadline).count() <= 0) break;
    std::string got;
    if (!ReadSome(got, reply.Room(), deadline)) {
      lineGone = true;  // the device went away or failed
      break;
    }
    reply.Take(got, SteadyClock::now());
  }
  // A dead line answers like a silent one: after the full time-out, so a
  // caller that retries cannot turn into a busy loop.
  if (lineGone) std::this_thread::sleep_until(reply.Deadline());
  guard_.Heard(reply.Bytes() + reply.Surplus(), SteadyClock::now());
  guard_.ReadEnded(SteadyClock::now(), timeout);
  replyCutShort_ = !lineGone && !reply.Bytes().empty() && !reply.Done();
  surplus_ += reply.Surplus();  // for the next purge or stray-drop, as if still in the line
  return reply.Bytes();
}

std::string WindowsDevice::LossNotice() const {
  if (!loss_->at) return {};
  const std::time_t when = std::chrono::system_clock::to_time_t(*loss_->at);
  std::tm local{};
  localtime_s(&local, &when);
  return LossNoticeText(local);
}

OpenOutcome WindowsDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& /*stop*/) {
  // Share mode 0: no other program may have the line while this one does.
  const HANDLE handle = CreateFileW(runtime::Utf16FromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenOutcome{nullptr, ErrorOr(ERROR_OPEN_FAILED)};

  // Only a communications device is a line: a file or any other device
  // without a line state is refused before a byte is written to it.
  DCB current{};
  current.DCBlength = sizeof current;
  if (!GetCommState(handle, &current)) {
    const int error = ErrorOr(ERROR_INVALID_HANDLE);
    CloseHandle(handle);
    return OpenOutcome{nullptr, error};
  }
  auto port = std::make_unique<WindowsPort>(handle, loss_);
  DCB line = BuildLineState(current, settings);
  if (!SetCommState(handle, &line)) return OpenOutcome{std::move(port), ErrorOr(ERROR_INVALID_PARAMETER)};
  // DTR and RTS off now, not only from the next change of state on.
  EscapeCommFunction(handle, CLRDTR);
  EscapeCommFunction(handle, CLRRTS);
  return OpenOutcome{std::move(port), 0};
}

}  // namespace serial
