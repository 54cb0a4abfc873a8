// Serial lines on Windows: the COM ports the system knows, from the device
// map in the registry and the DOS device names, COM10 and above included.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <set>

#include "runtime/utf16_windows.h"
#include "serial/mapping/port_discovery.h"
#include "serial/network/network_address.h"

namespace serial {

namespace {

// The DOS device list of a machine is a few kilobytes; a buffer past this
// would mean something is wrong, and the listing goes on without it.
constexpr DWORD kMostDosDeviceChars = 1 << 20;

/// The port number of "COM<n>" (any case), or 0.
int ComNumberOf(std::wstring_view name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::towupper(name[i]) != L"COM"[i]) return 0;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return 0;
    number = number * 10 + (name[i] - L'0');
  }
  return number >= 1 && number <= 256 ? number : 0;
}

/// The COM port a path names ("COM3", "\\.\COM12"), or 0.
int ComNumberOfPath(const std::string& path) {
  std::wstring wide = runtime::Utf16FromUtf8(path);
  constexpr std::wstring_view kDeviceNamespace = L"\\\\.\\";
  if (std::wstring_view(wide).substr(0, kDeviceNamespace.size()) == kDeviceNamespace) {
    wide.erase(0, kDeviceNamespace.size());
  }
  return ComNumberOf(wide);
}

void AddFromDeviceMap(std::set<int>& numbers) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0; index < 1024; ++index) {
    wchar_t name[256];
    DWORD nameSize = 256;
    wchar_t data[64];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::size_t length = std::min<std::size_t>(dataSize / sizeof(wchar_t), 64);
    std::wstring_view value(data, length);
    while (!value.empty() && value.back() == L'\0') value.remove_suffix(1);
    if (const int number = ComNumberOf(value)) numbers.insert(number);
  }
  RegCloseKey(key);
}

void AddFromDosDevices(std::set<int>& numbers) {
  std::wstring names(16 * 1024, L'\0');
  for (;;) {
    const DWORD got = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    if (got != 0) {
      names.resize(got);
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() * 2 > kMostDosDeviceChars) return;
    names.resize(names.size() * 2);
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find(L'\0', at);
    const std::wstring_view name(names.data() + at, (end == std::wstring::npos ? names.size() : end) - at);
    if (const int number = ComNumberOf(name)) numbers.insert(number);
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
}

}  // namespace

std::vector<std::string> PresentSerialDevices() {
  std::set<int> numbers;
  AddFromDeviceMap(numbers);
  AddFromDosDevices(numbers);
  std::vector<std::string> devices;
  for (int number : numbers) devices.push_back("\\\\.\\COM" + std::to_string(number));
  return devices;
}

DeviceState InspectDevice(const std::string& path) {
  DeviceState state;
  if (IsNetworkAddress(path)) {
    state.kind = DeviceState::Kind::Network;
    return state;
  }
  if (const int number = ComNumberOfPath(path)) {
    // The system knows the port when its DOS name leads to a device.
    const std::wstring name = L"COM" + std::to_wstring(number);
    wchar_t target[1024];
    if (QueryDosDeviceW(name.c_str(), target, 1024) != 0) state.kind = DeviceState::Kind::SerialLine;
    return state;
  }
  const DWORD attributes = GetFileAttributesW(runtime::Utf16FromUtf8(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) state.kind = DeviceState::Kind::NotASerialLine;
  return state;
}

std::string DeviceIdentity(const std::string& path) {
  if (const int number = ComNumberOfPath(path)) return "COM" + std::to_string(number);
  return path;
}

}  // namespace serial
