#include "probe_line_win32.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace kavu::probe {
namespace {

// A write that the line does not take within this (plus its characters' time) has failed: a
// stuck line must not hold the search.
constexpr DWORD kWriteTimeoutMs = 200;
constexpr DWORD kReadChunk = 256;

std::string systemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  // The system's words, kept to ASCII so that any console shows them.
  for (DWORD i = 0; buffer && i < length; ++i) {
    text += buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?';
  }
  LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return (text.empty() ? "system error" : text) + " (error " + std::to_string(error) + ")";
}

class Win32Line final : public ProbeLine {
 public:
  explicit Win32Line(HANDLE device) : device_(device) {}
  ~Win32Line() override { CloseHandle(device_); }
  Win32Line(const Win32Line&) = delete;
  Win32Line& operator=(const Win32Line&) = delete;

  bool setBaudRate(std::uint32_t baud) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(device_, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Low modem lines: an interface that keys the transmitter on DTR or RTS stays unkeyed.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(device_, &dcb)) return false;
    baud_ = baud;
    // Devices without modem lines (a pseudo-terminal under Wine) refuse these: nothing to drop.
    [[maybe_unused]] const BOOL dtr = EscapeCommFunction(device_, CLRDTR);
    [[maybe_unused]] const BOOL rts = EscapeCommFunction(device_, CLRRTS);
    return true;
  }

  void discardInput() override {
    [[maybe_unused]] const BOOL purged = PurgeComm(device_, PURGE_RXCLEAR | PURGE_RXABORT);
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    COMMTIMEOUTS timeouts = readTimeouts(0);
    timeouts.WriteTotalTimeoutMultiplier = (10 * 1000 + baud_ - 1) / baud_;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(device_, &timeouts)) return false;
    DWORD written = 0;
    return WriteFile(device_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

  Bytes read(Milliseconds within) override {
    // Returns as soon as a byte has come, or when the time is up with nothing.
    COMMTIMEOUTS timeouts = readTimeouts(static_cast<DWORD>(within.count()));
    Bytes bytes(kReadChunk);
    DWORD got = 0;
    if (!SetCommTimeouts(device_, &timeouts) ||
        !ReadFile(device_, bytes.data(), kReadChunk, &got, nullptr)) {
      got = 0;
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  static COMMTIMEOUTS readTimeouts(DWORD withinMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = withinMs > 0 ? withinMs : 1;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    return timeouts;
  }

  HANDLE device_;
  std::uint32_t baud_ = 9600;
};

OpenResult::Outcome openFailure(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return OpenResult::Outcome::InUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenResult::Outcome::NotFound;
    default:
      return OpenResult::Outcome::Failed;
  }
}

}  // namespace

OpenResult Win32LineOpener::open(int comPort) {
  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(comPort);
  const HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  OpenResult result;
  if (device == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    result.outcome = openFailure(error);
    result.reason = systemErrorText(error);
    return result;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb)) {
    result.reason = "it is not a serial port: " + systemErrorText(GetLastError());
    CloseHandle(device);
    return result;
  }
  result.outcome = OpenResult::Outcome::Opened;
  result.line = std::make_unique<Win32Line>(device);
  return result;
}

}  // namespace kavu::probe
