#include "serial/windows_port.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "runtime/utf16_windows.h"
#include "serial/line_wait_windows.h"
#include "serial/reply_line.h"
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

ComTransport::ComTransport(HANDLE handle) : ComTransport(std::make_unique<HandleCalls>(handle)) {}

ComTransport::ComTransport(std::unique_ptr<CommCalls> calls) : calls_(std::move(calls)) {}

ComTransport::~ComTransport() = default;

bool ComTransport::Succeeded(DWORD error) {
  if (error == 0) return true;
  if (IsLineLoss(error)) lost_ = true;
  return false;
}

bool ComTransport::Apply(const COMMTIMEOUTS& timeouts) {
  if (applied_ && Same(*applied_, timeouts)) return true;
  if (!Succeeded(calls_->SetTimeouts(timeouts))) return false;
  applied_ = timeouts;
  return true;
}

bool ComTransport::ReadSome(std::string& into, std::size_t most, std::optional<Instant> deadline) {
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

Waited ComTransport::WaitForInput(Instant deadline, OperatorStop& stop) {
  if (!arrived_.empty() || lost_) return Waited::Ready;
  if (Until(deadline).count() <= 0) {
    // Past the deadline: one look at what has come.
    if (!ReadSome(arrived_, 256, std::nullopt)) return lost_ ? Waited::Ready : Waited::Deadline;
    return arrived_.empty() ? Waited::Deadline : Waited::Ready;
  }
  if (!ReadSome(arrived_, 256, deadline)) {
    if (lost_) return Waited::Ready;  // the read that follows tells the loss
    // A failure that is no loss reads like silence: after the deadline, so
    // that a caller who retries cannot spin.
    return Idle(deadline, stop);
  }
  return arrived_.empty() ? Waited::Deadline : Waited::Ready;
}

Waited ComTransport::Idle(Instant deadline, OperatorStop& stop) { return WaitForHandle(nullptr, deadline, stop); }

Received ComTransport::Read(char* into, std::size_t most) {
  if (arrived_.empty() && !lost_) ReadSome(arrived_, most, std::nullopt);
  const std::size_t n = std::min(most, arrived_.size());
  arrived_.copy(into, n);
  arrived_.erase(0, n);
  return Received{n, n == 0 && lost_};
}

Sent ComTransport::WriteAll(std::string_view bytes, Instant /*deadline*/, OperatorStop& /*stop*/) {
  if (lost_) return Sent::Lost;
  // The write time-out held by the driver bounds each WriteFile; every read
  // time-out set here carries it.
  if (!applied_ && !Apply(PendingReadTimeouts(kWriteTimeout))) return lost_ ? Sent::Lost : Sent::Refused;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!Succeeded(calls_->Write(bytes.data(), static_cast<DWORD>(bytes.size()), written))) {
      return lost_ ? Sent::Lost : Sent::Refused;
    }
    if (written == 0) return Sent::Refused;  // timed out: the line does not take bytes
    bytes.remove_prefix(written);
  }
  return Sent::All;
}

Discarded ComTransport::Discard() {
  std::size_t dropped = std::exchange(arrived_, {}).size();
  if (lost_) return Discarded{dropped, true};
  DWORD queued = 0;
  if (Succeeded(calls_->Queued(queued))) dropped += queued;
  Succeeded(calls_->Purge());
  return Discarded{dropped, lost_};
}

std::string WindowsDevice::LossNotice() const { return serial::LossNotice(*loss_); }

OpenOutcome WindowsDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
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
  auto port = std::make_unique<ReplyLine>(std::make_unique<ComTransport>(handle), stop);
  port->WatchLoss(loss_);
  DCB line = BuildLineState(current, settings);
  if (!SetCommState(handle, &line)) return OpenOutcome{std::move(port), ErrorOr(ERROR_INVALID_PARAMETER)};
  // DTR and RTS off now, not only from the next change of state on.
  EscapeCommFunction(handle, CLRDTR);
  EscapeCommFunction(handle, CLRRTS);
  return OpenOutcome{std::move(port), 0};
}

}  // namespace serial
