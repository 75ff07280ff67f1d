#include "serial/present_ports_win32.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serial/present_ports.h"

namespace kavu {
namespace {

constexpr const wchar_t* kSerialCommPath = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Port names are plain ASCII ("COM7"); anything else cannot be a COM port name.
std::optional<int> comPortNumber(std::wstring_view name) {
  std::string narrow;
  narrow.reserve(name.size());
  for (wchar_t c : name) {
    if (c == L'\0') break;  // a REG_SZ may carry its terminator in its length
    if (c > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  return kavu::comPortNumber(narrow);
}

class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { RegCloseKey(key_); }
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

}  // namespace

// A key deleted while it is read answers ERROR_KEY_DELETED for every index, for ever; the count
// taken first bounds the loop whatever the key answers, and any answer but a value (or one too
// long to be a COM name) ends it.
std::optional<std::vector<int>> comPortsAnnouncedIn(HKEY key, const StopRequested& stopRequested) {
  DWORD valueCount = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<int> ports;
  // Value names are device paths ("\Device\Serial0", "\Device\VCP0"); the data is the COM name.
  constexpr DWORD kNameChars = 256;
  constexpr DWORD kDataChars = 64;
  for (DWORD index = 0; index < valueCount; ++index) {
    if (stopRequested && stopRequested()) break;
    wchar_t name[kNameChars];
    wchar_t data[kDataChars + 1] = {};
    DWORD nameChars = kNameChars;
    DWORD dataBytes = kDataChars * sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, name, &nameChars, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
    if (result == ERROR_MORE_DATA) continue;  // too long: not a COM name
    if (result != ERROR_SUCCESS) break;       // the end, or the key has gone
    if (type != REG_SZ) continue;
    auto number = comPortNumber(std::wstring_view(data, dataBytes / sizeof(wchar_t)));
    if (number) ports.push_back(*number);
  }
  return ports;
}

namespace {

// nullopt when the key cannot be opened; Windows leaves it out altogether on a machine without
// any serial device, which the fallback then confirms.
std::optional<std::vector<int>> serialCommPorts(const StopRequested& stopRequested) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommPath, 0, KEY_QUERY_VALUE, &raw) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryKey key(raw);
  return comPortsAnnouncedIn(key.get(), stopRequested);
}

// Every name of the DOS device namespace, as one list of NUL-terminated names.
std::wstring dosDeviceNames() {
  std::wstring buffer(16 * 1024, L'\0');
  constexpr std::size_t kLargestBuffer = 4 * 1024 * 1024;
  while (buffer.size() <= kLargestBuffer) {
    DWORD chars = QueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (chars != 0) {
      buffer.resize(chars);
      return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::vector<int> dosDevicePorts() {
  std::vector<int> ports;
  std::wstring names = dosDeviceNames();
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find(L'\0', start);
    if (end == std::wstring::npos) end = names.size();
    auto number = comPortNumber(std::wstring_view(names).substr(start, end - start));
    if (number) ports.push_back(*number);
    start = end + 1;
  }
  return ports;
}

}  // namespace

std::vector<int> presentComPorts(const StopRequested& stopRequested) {
  std::optional<std::vector<int>> announced = serialCommPorts(stopRequested);
  std::vector<int> ports = announced ? std::move(*announced) : dosDevicePorts();
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

}  // namespace kavu

namespace kavu {

SerialCommWatch::SerialCommWatch() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

bool SerialCommWatch::arm() {
  if (!changed_) return false;
  if (!key_) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommPath, 0, KEY_NOTIFY, &raw) != ERROR_SUCCESS) {
      return false;
    }
    key_.reset(raw);
  }
  if (RegNotifyChangeKeyValue(key_.get(), FALSE,
                              REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, changed_.get(),
                              TRUE) == ERROR_SUCCESS) {
    return true;
  }
  key_.reset();  // deleted, perhaps: opened anew next time
  return false;
}

// The watch is armed before the first scan, so that a change made while it reads is found by the
// next one.
PresentPortScanner::PresentPortScanner() : watching_(watch_.arm()), latest_(presentComPorts()) {}

PresentPortScanner::~PresentPortScanner() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

void PresentPortScanner::notifyTo(HWND window, UINT message) {
  const std::lock_guard lock(mutex_);
  window_ = window;
  message_ = message;
}

void PresentPortScanner::keyChanged() {
  // After a change the key is opened anew, so that a key deleted and made again is watched.
  watch_.changed();
  watching_ = watch_.arm();
  requestScan();
}

// A thread lives only while it scans: under Wine every thread holds about a megabyte of memory
// of its own for as long as it runs, whatever its stack reserve.
void PresentPortScanner::requestScan() {
  if (!watching_) watching_ = watch_.arm();  // the key may have come since
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  if (scanning_) {
    scanAgain_ = true;
    return;
  }
  // The thread of the last scan has ended or is about to: it takes the lock no more.
  if (thread_.joinable()) thread_.join();
  scanning_ = true;
  try {
    thread_ = std::thread([this] { scanWhileAsked(); });
  } catch (const std::exception&) {
    scanning_ = false;  // no thread: the list stays as the last scan found it
  }
}

std::vector<int> PresentPortScanner::latest() const {
  const std::lock_guard lock(mutex_);
  return latest_;
}

// Scans once, and once more for every request made meanwhile; ends when none is left.
void PresentPortScanner::scanWhileAsked() {
  for (;;) {
    std::optional<std::vector<int>> found;
    try {
      found = presentComPorts([this] { return stopping_.load(); });
    } catch (const std::exception&) {
      // Out of memory: the list stays as the last scan found it.
    }
    const std::lock_guard lock(mutex_);
    if (found && !stopping_) publish(std::move(*found));
    if (stopping_ || !scanAgain_) {
      scanning_ = false;
      return;
    }
    scanAgain_ = false;
  }
}

// Called with the lock held.
void PresentPortScanner::publish(std::vector<int> found) {
  if (found == latest_) return;
  latest_ = std::move(found);
  if (window_) PostMessageW(window_, message_, 0, 0);
}

}  // namespace kavu
