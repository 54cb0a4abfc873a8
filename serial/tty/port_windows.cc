#include "serial/tty/port_windows.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "runtime/utf16_windows.h"
#include "serial/policy/line_wait_windows.h"
#include "serial/policy/reply_line.h"
#include "serial/tty/line_windows.h"

namespace serial {

namespace {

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

/// The state of one kind of overlapped call, made once: its event, and the
/// word a call fills in when it ends (WaitCommEvent's mask).
class Overlapped {
 public:
  Overlapped() { state_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(state_.hEvent); }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  OVERLAPPED* Begin() {
    const HANDLE event = state_.hEvent;
    state_ = OVERLAPPED{};
    state_.hEvent = event;
    word_ = 0;
    ResetEvent(event);
    return &state_;
  }
  HANDLE Event() const { return state_.hEvent; }
  OVERLAPPED* Get() { return &state_; }
  DWORD* Word() { return &word_; }

 private:
  OVERLAPPED state_{};
  DWORD word_ = 0;
};

/// The real calls on an open, overlapped communications handle, which they
/// close at the end.
///
/// No call waits without a bound: a wait for a byte that did not end is left
/// under way for the next one (wine's driver of a real UART never ends a
/// cancelled one), and a transfer whose driver does not end it when
/// cancelled ends the line.
class HandleCalls : public CommCalls {
 public:
  explicit HandleCalls(HANDLE handle) : handle_(handle) {}
  ~HandleCalls() override {
    if (waitPending_) {
      DWORD unused = 0;
      Cancel(waiting_, unused);
    }
    CloseHandle(handle_);
  }
  HandleCalls(const HandleCalls&) = delete;
  HandleCalls& operator=(const HandleCalls&) = delete;

  DWORD SetTimeouts(const COMMTIMEOUTS& timeouts) override {
    if (!SetCommTimeouts(handle_, const_cast<COMMTIMEOUTS*>(&timeouts))) return ErrorOf(FALSE);
    return ErrorOf(SetCommMask(handle_, EV_RXCHAR));
  }

  DWORD WaitForByte(Instant deadline, OperatorStop& stop, Waited& waited) override {
    for (;;) {
      waited = Waited::Ready;
      DWORD queued = 0;
      if (const DWORD error = Queued(queued); error != 0 || queued > 0) {
        // A wait still under way may end for a byte already here.
        if (waitPending_) waitFromBefore_ = true;
        return error;
      }
      const Instant now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        waited = Waited::Deadline;
        return 0;
      }
      if (emptyEvents_ >= kMostEmptyEvents) {
        // The driver's events cannot be trusted: look again each millisecond,
        // waiting on the stop meanwhile.
        waited = WaitForHandle(nullptr, std::min(deadline, now + kPollPeriod), stop);
        if (waited == Waited::Stopped) return 0;
        continue;
      }
      if (!waitPending_) {
        waitFromBefore_ = false;
        if (WaitCommEvent(handle_, waiting_->Word(), waiting_->Begin())) {
          CountEvent();
          continue;
        }
        if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) return error;
        waitPending_ = true;
        continue;  // a byte that came just before the wait began may have set no event
      }
      waited = WaitForHandle(waiting_->Event(), deadline, stop);
      if (waited != Waited::Ready) return 0;  // the wait stays under way for the next one
      waitPending_ = false;
      DWORD unused = 0;
      if (!GetOverlappedResult(handle_, waiting_->Get(), &unused, FALSE)) {
        const DWORD error = GetLastError();
        if (error != ERROR_OPERATION_ABORTED) return error;  // ended by the driver, not by the device
      }
      if (!waitFromBefore_) CountEvent();
    }
  }

  DWORD Read(char* buffer, DWORD size, DWORD& got) override {
    got = 0;
    // Only what the driver holds, so that the read completes at once (an
    // overlapped read of nothing stays pending under wine, whatever the
    // time-outs say).
    DWORD queued = 0;
    if (const DWORD error = Queued(queued); error != 0 || queued == 0) return error;
    if (ReadFile(handle_, buffer, std::min(size, queued), nullptr, reading_->Begin())) {
      return ErrorOf(GetOverlappedResult(handle_, reading_->Get(), &got, FALSE));
    }
    if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) return error;
    if (WaitForSingleObject(reading_->Event(), kMostCallWait) != WAIT_OBJECT_0) return Cancel(reading_, got);
    return ErrorOf(GetOverlappedResult(handle_, reading_->Get(), &got, FALSE));
  }

  DWORD Write(const char* bytes, DWORD size, DWORD& written, Instant deadline, OperatorStop& stop,
              Waited& waited) override {
    written = 0;
    waited = Waited::Ready;
    if (!WriteFile(handle_, bytes, size, nullptr, writing_->Begin())) {
      if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) return error;
      waited = WaitForHandle(writing_->Event(), deadline, stop);
      if (waited != Waited::Ready) return Cancel(writing_, written);
    }
    return ErrorOf(GetOverlappedResult(handle_, writing_->Get(), &written, FALSE));
  }

  DWORD Purge() override {
    // A wait still under way may end for a byte that the purge drops.
    if (waitPending_) waitFromBefore_ = true;
    return ErrorOf(PurgeComm(handle_, PURGE_TXCLEAR | PURGE_RXCLEAR));
  }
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
  /// Ends an overlapped call that is still under way; `moved` tells what it
  /// moved. A call its driver does not end keeps its state for good, since
  /// the driver may still fill it in, and its failure ends the line.
  DWORD Cancel(std::unique_ptr<Overlapped>& call, DWORD& moved) {
    moved = 0;
    CancelIoEx(handle_, call->Get());
    if (WaitForSingleObject(call->Event(), kMostCallWait) == WAIT_OBJECT_0) {
      GetOverlappedResult(handle_, call->Get(), &moved, FALSE);  // its "aborted" is ours, no loss
      return 0;
    }
    static_cast<void>(call.release());
    call = std::make_unique<Overlapped>();
    return ERROR_GEN_FAILURE;
  }

  /// An event of a wait begun since the last byte: one without a byte to
  /// read counts towards polling, since wine's serial layer ends every wait
  /// at once on a line without modem lines (a pseudo-terminal).
  void CountEvent() {
    DWORD queued = 0;
    emptyEvents_ = Queued(queued) == 0 && queued > 0 ? 0 : emptyEvents_ + 1;
  }

  /// Events in a row without a byte after which the line is polled instead.
  static constexpr int kMostEmptyEvents = 3;
  static constexpr std::chrono::milliseconds kPollPeriod{1};
  /// Longest a driver may take to end a call that has what it needs, or a
  /// cancelled one, in milliseconds.
  static constexpr DWORD kMostCallWait = 100;

  HANDLE handle_;
  std::unique_ptr<Overlapped> waiting_ = std::make_unique<Overlapped>();
  std::unique_ptr<Overlapped> reading_ = std::make_unique<Overlapped>();
  std::unique_ptr<Overlapped> writing_ = std::make_unique<Overlapped>();
  bool waitPending_ = false;     // a WaitCommEvent is under way
  bool waitFromBefore_ = false;  // ...and a byte came or was dropped since it began
  int emptyEvents_ = 0;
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

bool ComTransport::Ready() {
  if (timeoutsSet_) return true;
  timeoutsSet_ = Succeeded(calls_->SetTimeouts(LineTimeouts(kWriteTimeout)));
  return timeoutsSet_;
}

Waited ComTransport::WaitForInput(Instant deadline, OperatorStop& stop) {
  if (lost_) return Waited::Ready;  // the read that follows tells the loss
  DWORD queued = 0;
  if (!Succeeded(calls_->Queued(queued)) && lost_) return Waited::Ready;
  if (queued > 0) return Waited::Ready;
  Waited waited = Waited::Ready;
  if (!Ready() || !Succeeded(calls_->WaitForByte(deadline, stop, waited))) {
    if (lost_) return Waited::Ready;
    // A failure that is no loss reads like silence: after the deadline, so
    // that a caller who retries cannot spin.
    return Idle(deadline, stop);
  }
  return waited;
}

Waited ComTransport::Idle(Instant deadline, OperatorStop& stop) { return WaitForHandle(nullptr, deadline, stop); }

Received ComTransport::Read(char* into, std::size_t most) {
  if (lost_ || !Ready()) return Received{0, lost_};
  DWORD got = 0;
  if (!Succeeded(calls_->Read(into, static_cast<DWORD>(std::min<std::size_t>(most, MAXDWORD)), got))) {
    return Received{0, lost_};
  }
  // Some drivers read a device that is gone as empty, without an error; its
  // status tells.
  if (got == 0) {
    const DWORD status = calls_->CheckStatus();
    if (IsLineLoss(status)) Succeeded(status);
  }
  return Received{got, got == 0 && lost_};
}

Sent ComTransport::WriteAll(std::string_view bytes, Instant deadline, OperatorStop& stop) {
  if (lost_) return Sent::Lost;
  if (!Ready()) return lost_ ? Sent::Lost : Sent::Refused;
  while (!bytes.empty()) {
    DWORD written = 0;
    Waited waited = Waited::Ready;
    if (!Succeeded(calls_->Write(bytes.data(), static_cast<DWORD>(bytes.size()), written, deadline, stop, waited))) {
      return lost_ ? Sent::Lost : Sent::Refused;
    }
    bytes.remove_prefix(written);
    if (waited == Waited::Stopped) return Sent::Stopped;
    if (written == 0 || waited == Waited::Deadline) return bytes.empty() ? Sent::All : Sent::Refused;
  }
  return Sent::All;
}

bool ComTransport::Gone() {
  if (!lost_) Succeeded(calls_->CheckStatus());
  return lost_;
}

Discarded ComTransport::Discard() {
  if (lost_) return Discarded{0, true};
  std::size_t dropped = 0;
  DWORD queued = 0;
  if (Succeeded(calls_->Queued(queued))) dropped += queued;
  Succeeded(calls_->Purge());
  return Discarded{dropped, lost_};
}

std::string WindowsDevice::LossNotice() const { return serial::LossNotice(*loss_); }

OpenOutcome WindowsDevice::OpenLine(const std::string& path, const LineSettings& settings, OperatorStop& stop) {
  // Share mode 0: no other program may have the line while this one does.
  // Overlapped, so that every wait on it can also wait for the operator's stop.
  const HANDLE handle = CreateFileW(runtime::Utf16FromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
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
