#include "probe_line_win32.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "serial/port_claim_win32.h"

namespace kavu::probe {
namespace {

// A write that the line does not take within this (plus its characters' time) has failed: a
// stuck line must not hold the search.
constexpr DWORD kWriteTimeoutMs = 200;
constexpr DWORD kReadChunk = 256;
// A read ends this long after the last byte that came, or when its time is up with nothing. The
// first-byte form of the time-outs (MAXDWORD, MAXDWORD, constant) ends at the first byte on
// Windows, but under Wine only when the constant runs out; an interval time-out ends early on
// both. It is at least three characters' time, so that a slow rate's answer comes in one piece.
constexpr DWORD kReadGapMs = 5;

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
  Win32Line(HANDLE device, int comPort) : device_(device), comPort_(comPort) {}
  ~Win32Line() override { CloseHandle(device_); }
  Win32Line(const Win32Line&) = delete;
  Win32Line& operator=(const Win32Line&) = delete;

  bool setBaudRate(std::uint32_t baud) override {
    if (takenByKavu()) return false;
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
    if (takenByKavu()) return false;
    COMMTIMEOUTS timeouts = readTimeouts(0);
    timeouts.WriteTotalTimeoutMultiplier = (10 * 1000 + baud_ - 1) / baud_;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(device_, &timeouts)) return false;
    DWORD written = 0;
    return WriteFile(device_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

  bool takenByKavu() const override { return PortClaim::isHeld(comPort_); }

  Bytes read(Milliseconds within) override {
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
  COMMTIMEOUTS readTimeouts(DWORD withinMs) const {
    COMMTIMEOUTS timeouts{};
    const DWORD characterMs = (10 * 1000 + baud_ - 1) / baud_;
    timeouts.ReadIntervalTimeout = (std::max)(kReadGapMs, 3 * characterMs);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = withinMs > 0 ? withinMs : 1;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    return timeouts;
  }

  HANDLE device_;
  int comPort_;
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

OpenResult inUse() {
  OpenResult result;
  result.outcome = OpenResult::Outcome::InUse;
  return result;
}

}  // namespace

// kavu's claim is looked at before the port is opened, and again once it is open, before
// anything is set: Wine would let this open through while kavu holds the port.
OpenResult Win32LineOpener::open(int comPort) {
  if (PortClaim::isHeld(comPort)) return inUse();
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
  if (PortClaim::isHeld(comPort)) {
    CloseHandle(device);
    return inUse();
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb)) {
    const DWORD error = GetLastError();
    // Wine answers so for a port mapped to a device that is not there (an unplugged adapter).
    if (error == ERROR_INVALID_FUNCTION) {
      result.outcome = OpenResult::Outcome::DeviceMissing;
    } else {
      result.reason = "it is not a serial port: " + systemErrorText(error);
    }
    CloseHandle(device);
    return result;
  }
  result.outcome = OpenResult::Outcome::Opened;
  result.line = std::make_unique<Win32Line>(device, comPort);
  return result;
}

}  // namespace kavu::probe
