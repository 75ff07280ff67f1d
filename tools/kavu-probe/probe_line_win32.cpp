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
#include <utility>

#include "serial/com_device_win32.h"
#include "serial/port_claim_win32.h"
#include "win32/unique_handle_win32.h"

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

// The line the search tries: 8 data bits, no parity, one stop bit, at `baud`.
LineSettings lineAt(std::uint32_t baud) {
  LineSettings line;
  line.baudRate = baud;
  line.dataBits = 8;
  line.parity = Parity::None;
  line.stopBits = StopBits::One;
  return line;
}

class Win32Line final : public ProbeLine {
 public:
  Win32Line(win32::UniqueHandle device, std::wstring identity)
      : device_(std::move(device)), identity_(std::move(identity)) {}
  Win32Line(const Win32Line&) = delete;
  Win32Line& operator=(const Win32Line&) = delete;

  // Under the line lock: a kavu that opens the device meanwhile takes its claim either before
  // the check, which then refuses, or after the new rate is set, and then sets up its own line.
  bool setBaudRate(std::uint32_t baud) override {
    const LineLock lock(identity_, PortClaim::kLineLockWaitMs);
    if (!lock.acquired() || takenByKavu()) return false;
    if (!applyLineSettings(device_.get(), lineAt(baud))) return false;
    baud_ = baud;
    return true;
  }

  void discardInput() override {
    [[maybe_unused]] const BOOL purged = PurgeComm(device_.get(), PURGE_RXCLEAR | PURGE_RXABORT);
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    if (takenByKavu()) return false;
    COMMTIMEOUTS timeouts = readTimeouts(0);
    timeouts.WriteTotalTimeoutMultiplier = characterTimeMs(lineAt(baud_));
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(device_.get(), &timeouts)) return false;
    DWORD written = 0;
    return WriteFile(device_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
  }

  bool takenByKavu() const override { return PortClaim::isHeld(identity_); }

  Bytes read(Milliseconds within) override {
    COMMTIMEOUTS timeouts = readTimeouts(static_cast<DWORD>(within.count()));
    Bytes bytes(kReadChunk);
    DWORD got = 0;
    if (!SetCommTimeouts(device_.get(), &timeouts) ||
        !ReadFile(device_.get(), bytes.data(), kReadChunk, &got, nullptr)) {
      got = 0;
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  COMMTIMEOUTS readTimeouts(DWORD withinMs) const {
    COMMTIMEOUTS timeouts{};
    const DWORD characterMs = characterTimeMs(lineAt(baud_));
    timeouts.ReadIntervalTimeout = (std::max)(kReadGapMs, 3 * characterMs);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = withinMs > 0 ? withinMs : 1;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    return timeouts;
  }

  win32::UniqueHandle device_;
  std::wstring identity_;
  std::uint32_t baud_ = 9600;
};

OpenResult failed(const DeviceError& error) {
  OpenResult result;
  switch (error.kind) {
    case PortError::AccessDenied:
      result.outcome = OpenResult::Outcome::InUse;
      break;
    case PortError::NotFound:
      result.outcome = OpenResult::Outcome::NotFound;
      break;
    default:
      result.outcome = OpenResult::Outcome::Failed;
      result.reason = error.words;
      break;
  }
  return result;
}

OpenResult inUse() {
  OpenResult result;
  result.outcome = OpenResult::Outcome::InUse;
  return result;
}

}  // namespace

// kavu's claim is looked at once the device is open, before anything is set: Wine would let this
// open through while kavu holds the device, under this COM name or another (the claim is the
// device's), and only the open device tells which device it is. Opening changes nothing on the
// line; Windows refuses the open of a port kavu holds anyway.
OpenResult Win32LineOpener::open(int comPort) {
  const HANDLE opened = openComDevice(comDevicePath(comPort), ComIo::Waited);
  if (opened == INVALID_HANDLE_VALUE) return failed(openError(GetLastError()));
  win32::UniqueHandle device(opened);
  std::wstring identity = comDeviceIdentity(device.get(), comPort);
  if (PortClaim::isHeld(identity)) return inUse();
  if (!answersAsSerialPort(device.get())) {
    const DeviceError error = lineSettingsError(GetLastError());
    if (error.kind != PortError::NotFound) return failed(error);
    OpenResult result;
    result.outcome = OpenResult::Outcome::DeviceMissing;
    return result;
  }
  OpenResult result;
  result.outcome = OpenResult::Outcome::Opened;
  result.line = std::make_unique<Win32Line>(std::move(device), std::move(identity));
  return result;
}

}  // namespace kavu::probe
