#pragma once
// The calls Win32SerialPort makes on its device and its events, in one place so that tests can
// stand in for a driver.

#include <windows.h>

#include <functional>
#include <span>
#include <string>

#include "serial/line_settings.h"

namespace kavu {

// The calls the port makes on its device and its events. The defaults are the Win32 ones; tests
// replace some to stand in for a driver (one that never completes an I/O, for instance).
class SerialDeviceCalls {
 public:
  virtual ~SerialDeviceCalls() = default;
  // Exclusive, overlapped CreateFileW: a handle, or INVALID_HANDLE_VALUE with GetLastError().
  [[nodiscard]] virtual HANDLE open(const std::wstring& path);
  // What two COM names for one open device share (comDeviceIdentity), for the device's claim.
  [[nodiscard]] virtual std::wstring identify(HANDLE device, int portNumber);
  // Line settings, DTR and RTS low, time-outs (writes: `writeTimeoutMs` plus the characters' time).
  [[nodiscard]] virtual bool configure(HANDLE device, const LineSettings& settings,
                                       DWORD writeTimeoutMs);
  [[nodiscard]] virtual BOOL write(HANDLE device, const void* bytes, DWORD size,
                                   OVERLAPPED* pending);
  [[nodiscard]] virtual BOOL read(HANDLE device, void* bytes, DWORD size, OVERLAPPED* pending);
  // GetOverlappedResult without waiting.
  [[nodiscard]] virtual BOOL result(HANDLE device, OVERLAPPED* pending, DWORD* transferred);
  // CancelIoEx; a null `pending` cancels every request on the device.
  virtual BOOL cancel(HANDLE device, OVERLAPPED* pending);
  // Throws away what is queued for sending.
  virtual void purge(HANDLE device);
  // ClearCommError: clears the line's error flags, so that a driver that stops reading at a line
  // error reads again; false when the device no longer answers (it is gone).
  [[nodiscard]] virtual bool clearErrors(HANDLE device);
  // WaitForMultipleObjects for any one of `handles`.
  [[nodiscard]] virtual DWORD wait(std::span<const HANDLE> handles, DWORD milliseconds);
  // SetEvent.
  [[nodiscard]] virtual bool signal(HANDLE event);
  // CloseHandle of a device that open() gave.
  virtual void close(HANDLE device);
  // Runs `work` on a thread of its own, never waited for (the search for a lost device); false
  // when no thread could be started, and `work` has not run.
  [[nodiscard]] virtual bool runApart(std::function<void()> work);
};

}  // namespace kavu
