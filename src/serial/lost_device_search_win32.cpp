/*
 * Runs the opening of a device on another thread and settles who ends up owning the result. The
 * thread and the port meet under mutex_: a device found before abandon() is closed there, one
 * found later is closed by run(), and one fetched through awaitEnd() belongs to the caller.
 */
#include "serial/lost_device_search_win32.h"

#include <utility>

namespace kavu::serial_io {

std::shared_ptr<LostDeviceSearch> LostDeviceSearch::begin(std::shared_ptr<SerialDeviceCalls> calls,
                                                          Open open) {
  try {
    std::shared_ptr<LostDeviceSearch> search(
        new LostDeviceSearch(std::move(calls), std::move(open)));
    search->finished_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!search->finished_) return nullptr;
    // The lambda's own shared_ptr keeps the search alive for run() after the port drops its
    // pointer.
    if (!search->calls_->runApart([search] { search->run(); })) return nullptr;
    return search;
  } catch (...) {
    return nullptr;
  }
}

LostDeviceSearch::LostDeviceSearch(std::shared_ptr<SerialDeviceCalls> calls, Open open)
    : calls_(std::move(calls)), open_(std::move(open)) {}

// The search's thread; the port may have stopped waiting for it long before it ends.
void LostDeviceSearch::run() noexcept {
  ConfiguredDevice found = open_();
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) {
      // The claim in `found` outlives this block, so it is released after the device is closed.
      if (found.device) calls_->close(found.device);
    } else {
      found_ = std::move(found);
    }
    ended_ = true;
  }
  SetEvent(finished_.get());
}

std::optional<ConfiguredDevice> LostDeviceSearch::awaitEnd(DWORD waitMs) {
  const HANDLE finished = finished_.get();
  // The wait's result is not needed: ended_, read under the lock, decides, even when the search
  // ends just after a timeout.
  static_cast<void>(calls_->wait({&finished, 1}, waitMs));
  std::lock_guard lock(mutex_);
  if (!ended_) return std::nullopt;
  // A null device here means the search failed, or an earlier call already took the device.
  return ConfiguredDevice{std::exchange(found_.device, nullptr), std::move(found_.claim)};
}

bool LostDeviceSearch::endedWithoutDevice() {
  std::lock_guard lock(mutex_);
  return ended_ && !found_.device;
}

void LostDeviceSearch::abandon() {
  HANDLE opened = nullptr;
  PortClaim released;  // let go once the device it announced is closed
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    opened = std::exchange(found_.device, nullptr);
    released = std::move(found_.claim);
  }
  if (opened) calls_->close(opened);
}

}  // namespace kavu::serial_io
