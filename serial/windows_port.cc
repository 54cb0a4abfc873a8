#include "serial/windows_port.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "serial/windows_line.h"

namespace serial {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

bool EndsInCrLf(const std::string& bytes) {
  return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == '\n';
}

std::chrono::milliseconds Until(Deadline deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

int ErrorOr(int fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : fallback;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

WindowsPort::~WindowsPort() { CloseHandle(handle_); }

bool WindowsPort::ReadSome(std::string& into, std::size_t most, std::chrono::milliseconds wait) {
  const COMMTIMEOUTS timeouts = ReadTimeouts(wait, kWriteTimeout);
  if (timeouts.ReadTotalTimeoutConstant != appliedWait_) {
    if (!SetCommTimeouts(handle_, const_cast<COMMTIMEOUTS*>(&timeouts))) return false;
    appliedWait_ = timeouts.ReadTotalTimeoutConstant;
  }
  char buffer[256];
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, most));
  if (!ReadFile(handle_, buffer, want, &got, nullptr)) return false;
  into.append(buffer, got);
  return true;
}

void WindowsPort::Purge() {
  if (replyMayStillCome_) {
    // A reply that comes after its read gave up would otherwise land in the
    // next request's read and be taken for that request's answer: the purge
    // below only drops what has already arrived. So the late bytes are let
    // in and dropped first, until the line has been quiet for one read's
    // time-out.
    const Deadline giveUp = std::chrono::steady_clock::now() + kMostLateReplyWait;
    for (;;) {
      const auto quiet = std::min(Until(giveUp), lastTimeout_);
      if (quiet.count() <= 0) break;
      std::string late;
      if (!ReadSome(late, 256, quiet) || late.empty()) break;  // quiet, or the line failed
    }
    replyMayStillCome_ = false;
  }
  PurgeComm(handle_, PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool WindowsPort::Write(std::string_view bytes) {
  // The write time-out held by the driver bounds each WriteFile.
  if (appliedWait_ == 0) {
    const COMMTIMEOUTS timeouts = ReadTimeouts(std::chrono::milliseconds(55), kWriteTimeout);
    if (!SetCommTimeouts(handle_, const_cast<COMMTIMEOUTS*>(&timeouts))) return false;
    appliedWait_ = timeouts.ReadTotalTimeoutConstant;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return false;
    if (written == 0) return false;  // timed out: the line does not take bytes
    bytes.remove_prefix(written);
  }
  return true;
}

std::string WindowsPort::Read(std::size_t maxBytes, std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  bool lineGone = false;
  while (got.size() < maxBytes) {
    const auto left = Until(deadline);
    if (left.count() <= 0) break;
    if (!ReadSome(got, maxBytes - got.size(), left)) {
      lineGone = true;  // the device went away or failed
      break;
    }
    // The controller ends its reply with CR LF: once that has come, waiting
    // out the time-out would only slow every transaction down.
    if (EndsInCrLf(got)) break;
  }
  // A dead line answers like a silent one: after the full time-out, so a
  // caller that retries cannot turn into a busy loop.
  if (lineGone) std::this_thread::sleep_until(deadline);
  replyMayStillCome_ = !lineGone && !EndsInCrLf(got);
  lastTimeout_ = timeout;
  return got;
}

OpenOutcome WindowsDevice::Open(const std::string& path, const LineSettings& settings) {
  // Share mode 0: no other program may have the line while this one does.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenOutcome{nullptr, ErrorOr(ERROR_OPEN_FAILED)};
  auto port = std::make_unique<WindowsPort>(handle);

  DCB current{};
  current.DCBlength = sizeof current;
  if (!GetCommState(handle, &current)) return OpenOutcome{std::move(port), ErrorOr(ERROR_INVALID_HANDLE)};
  DCB line = BuildLineState(current, settings);
  if (!SetCommState(handle, &line)) return OpenOutcome{std::move(port), ErrorOr(ERROR_INVALID_PARAMETER)};
  // DTR and RTS off now, not only from the next change of state on.
  EscapeCommFunction(handle, CLRDTR);
  EscapeCommFunction(handle, CLRRTS);
  return OpenOutcome{std::move(port), 0};
}

}  // namespace serial
