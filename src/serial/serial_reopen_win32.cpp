#include <utility>

#include "serial/com_device_win32.h"
#include "serial/serial_io_win32.h"
#include "serial/serial_port_win32.h"

namespace kavu {
namespace serial_io {

ConfiguredDevice openConfigured(SerialDeviceCalls& calls, int portNumber,
                                const LineSettings& settings, PortError& why) {
  ConfiguredDevice configured;
  HANDLE opened = INVALID_HANDLE_VALUE;
  try {
    opened = calls.open(comDevicePath(portNumber));
  } catch (...) {
    why = PortError::Failed;
    return {};
  }
  if (opened == INVALID_HANDLE_VALUE || opened == nullptr) {
    why = openErrorKind(GetLastError());
    return {};
  }
  try {
    configured.claim = PortClaim::take(calls.identify(opened, portNumber));
  } catch (...) {
    // Without a claim the port works all the same; only the tools cannot see it.
  }
  SetLastError(ERROR_SUCCESS);
  if (!calls.configure(opened, settings, Win32SerialPort::kWriteTimeoutMs)) {
    why = lineSettingsErrorKind(GetLastError());
    calls.close(opened);
    return {};
  }
  configured.device = opened;
  return configured;
}

void searchForDevice(Reopen& reopen) noexcept {
  PortError why = PortError::None;
  ConfiguredDevice found = openConfigured(*reopen.calls, reopen.portNumber, reopen.settings, why);
  {
    std::lock_guard lock(reopen.mutex);
    if (reopen.abandoned) {
      if (found.device) reopen.calls->close(found.device);
    } else {
      reopen.device = found.device;
      reopen.claim = std::move(found.claim);
    }
    reopen.ended = true;
  }
  SetEvent(reopen.finished.get());
}

}  // namespace serial_io

// ---- The port's search for its lost device ----------------------------------------------------

// The search runs on its own thread and is waited for kReopenWaitMs. One still running then is
// taken up by the next write; one that ended without a device is followed by a new one at once.
bool Win32SerialPort::reopenLostDevice() {
  if (reopen_) {
    bool endedWithout = false;
    {
      std::lock_guard lock(reopen_->mutex);
      endedWithout = reopen_->ended && !reopen_->device;
    }
    if (endedWithout) reopen_.reset();
  }
  if (!reopen_ && !startReopen()) return fail(PortError::DeviceGone);
  const HANDLE finished = reopen_->finished.get();
  static_cast<void>(calls_->wait({&finished, 1}, kReopenWaitMs));
  HANDLE opened = nullptr;
  PortClaim claim;
  {
    std::lock_guard lock(reopen_->mutex);
    if (!reopen_->ended) return fail(PortError::DeviceGone);
    opened = std::exchange(reopen_->device, nullptr);
    claim = std::move(reopen_->claim);
  }
  reopen_.reset();
  if (!opened) return fail(PortError::DeviceGone);
  return adoptDevice(opened, std::move(claim));
}

bool Win32SerialPort::startReopen() {
  try {
    auto reopen = std::make_shared<Reopen>();
    reopen->calls = calls_;
    reopen->portNumber = number_;
    reopen->settings = settings_;
    reopen->finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!reopen->finished) return false;
    if (!calls_->runApart([reopen] { serial_io::searchForDevice(*reopen); })) return false;
    reopen_ = std::move(reopen);
    return true;
  } catch (...) {
    return false;
  }
}

// The port was closed while a search ran: whatever the search opens is closed by its thread.
void Win32SerialPort::abandonReopen() {
  if (!reopen_) return;
  HANDLE opened = nullptr;
  PortClaim released;  // let go once the device it announced is closed
  {
    std::lock_guard lock(reopen_->mutex);
    reopen_->abandoned = true;
    opened = std::exchange(reopen_->device, nullptr);
    released = std::move(reopen_->claim);
  }
  if (opened) calls_->close(opened);
  reopen_.reset();
}

}  // namespace kavu
