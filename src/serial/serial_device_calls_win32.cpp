#include "serial/serial_device_calls_win32.h"

#include <process.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "serial/com_device_win32.h"
#include "serial/port_claim_win32.h"

namespace kavu {
namespace {

// Reads return as soon as anything has arrived and otherwise wait without limit; writes get
// `writeTimeoutMs` plus the time their characters take on the line.
bool applyTimeouts(HANDLE device, const LineSettings& settings, DWORD writeTimeoutMs) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = characterTimeMs(settings);
  timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
  return SetCommTimeouts(device, &timeouts) != FALSE;
}

unsigned __stdcall runWork(void* parameter) noexcept {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  try {
    (*work)();
  } catch (...) {
    // Nothing may leave a thread.
  }
  return 0;
}

}  // namespace

HANDLE SerialDeviceCalls::open(const std::wstring& path) {
  return openComDevice(path, ComIo::Overlapped);
}

std::wstring SerialDeviceCalls::identify(HANDLE device, int portNumber) {
  return comDeviceIdentity(device, portNumber);
}

bool SerialDeviceCalls::configure(HANDLE device, const LineSettings& settings,
                                  DWORD writeTimeoutMs) {
  return applyLineSettings(device, settings) && applyTimeouts(device, settings, writeTimeoutMs);
}

BOOL SerialDeviceCalls::write(HANDLE device, const void* bytes, DWORD size, OVERLAPPED* pending) {
  return WriteFile(device, bytes, size, nullptr, pending);
}

BOOL SerialDeviceCalls::read(HANDLE device, void* bytes, DWORD size, OVERLAPPED* pending) {
  return ReadFile(device, bytes, size, nullptr, pending);
}

BOOL SerialDeviceCalls::result(HANDLE device, OVERLAPPED* pending, DWORD* transferred) {
  return GetOverlappedResult(device, pending, transferred, FALSE);
}

BOOL SerialDeviceCalls::cancel(HANDLE device, OVERLAPPED* pending) {
  return CancelIoEx(device, pending);
}

void SerialDeviceCalls::purge(HANDLE device) {
  [[maybe_unused]] BOOL purged = PurgeComm(device, PURGE_TXABORT | PURGE_TXCLEAR);
}

bool SerialDeviceCalls::clearErrors(HANDLE device) {
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(device, &errors, &status) != FALSE;
}

DWORD SerialDeviceCalls::wait(std::span<const HANDLE> handles, DWORD milliseconds) {
  return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                milliseconds);
}

bool SerialDeviceCalls::signal(HANDLE event) {
  return SetEvent(event) != FALSE;
}

void SerialDeviceCalls::close(HANDLE device) {
  CloseHandle(device);
}

bool SerialDeviceCalls::runApart(std::function<void()> work) {
  auto* held = new (std::nothrow) std::function<void()>(std::move(work));
  if (held == nullptr) return false;
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, runWork, held, 0, nullptr);
  if (thread == 0) {
    delete held;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

}  // namespace kavu
