#pragma once
// The search of Win32SerialPort for a device that went away while the port was open (an
// unplugged USB adapter). It runs on a thread of its own, because a driver being re-enumerated
// can hold CreateFileW for seconds; the port waits for it only briefly, and a search that takes
// longer is taken up by the port's next write.

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "serial/port_claim_win32.h"
#include "serial/serial_device_calls_win32.h"
#include "win32/unique_handle_win32.h"

namespace kavu::serial_io {

// A device opened and set up, with its claim; no device (and no claim) when it failed.
struct ConfiguredDevice {
  HANDLE device = nullptr;
  PortClaim claim;
};

// One search, shared by the port and the thread that runs it. A port that stops waiting for it
// (closed meanwhile) abandons it, and leaves what the thread opens to the thread to close.
class LostDeviceSearch {
 public:
  // Opens the device, configured and claimed; runs on the search's thread.
  using Open = std::function<ConfiguredDevice()>;

  // A search begun on a thread of `calls`; null when it could not be begun.
  [[nodiscard]] static std::shared_ptr<LostDeviceSearch> begin(
      std::shared_ptr<SerialDeviceCalls> calls, Open open);

  // Waits up to `waitMs` for the search to end. What it ended with, the device handed over to the
  // caller; nullopt while it still runs.
  [[nodiscard]] std::optional<ConfiguredDevice> awaitEnd(DWORD waitMs);
  // True once the search has ended without a device.
  [[nodiscard]] bool endedWithoutDevice();
  // The port no longer wants the device: one found already is closed, one found later is closed by
  // the search's thread.
  void abandon();

 private:
  LostDeviceSearch(std::shared_ptr<SerialDeviceCalls> calls, Open open);
  void run() noexcept;

  std::shared_ptr<SerialDeviceCalls> calls_;
  Open open_;
  win32::UniqueHandle finished_;  // set when the search has ended
  std::mutex mutex_;
  ConfiguredDevice found_;
  bool ended_ = false;
  bool abandoned_ = false;
};

}  // namespace kavu::serial_io
