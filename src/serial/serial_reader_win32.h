#pragma once
// The reader thread of Win32SerialPort, and the open device it shares with the port: the reader
// waits in an overlapped read for as long as the radio is silent, keeps what it reads for the
// port and announces it to the window; the port closes the device, also under a reader that is
// stuck in the driver.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "serial/pending_io_win32.h"
#include "serial/port_claim_win32.h"
#include "serial/serial_device_calls_win32.h"

namespace kavu::serial_io {

// What the reader thread shares with the port: received bytes and where to announce them.
struct Inbox {
  std::mutex mutex;  // guards everything but notificationPending
  std::deque<std::uint8_t> received;
  std::uint64_t total = 0;
  HWND window = nullptr;
  UINT message = 0;
  std::uint64_t generation = 0;  // of the open device; a reader of an older one keeps nothing
  std::atomic<bool> notificationPending{false};
};

// An open device, shared by the port and its reader thread. The handle is closed by whichever
// lets go last, or earlier by the port when the reader does not stop in time (closeNow): a call
// stuck in the driver then returns, and the device is free for the next open. The reader takes
// the handle for each call with use(), which gives nothing once it was closed, so that it never
// reaches a device that a later open got under the same handle number.
struct Connection {
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::shared_ptr<SerialDeviceCalls> calls;
  std::shared_ptr<Inbox> inbox;
  std::shared_ptr<RetiredIo> retired;
  std::uint64_t generation = 0;
  UniqueHandle stopEvent;

  // `claim` announces the port to kavu's tools until the device is closed.
  void adopt(HANDLE opened, PortClaim claim) {
    device_ = opened;
    claim_ = std::move(claim);
  }
  // For the port's own calls, made only while the connection is its current one.
  [[nodiscard]] HANDLE device() const { return device_; }
  // The handle for one call of the reader; null once closed.
  [[nodiscard]] HANDLE use();
  void closeNow();
  // Set by the reader when it has stopped reading a device that no longer answers: the port's
  // next write then looks for the device again instead of writing to a dead handle, and a new
  // reader starts on the device it finds.
  void markGone() { gone_ = true; }
  [[nodiscard]] bool gone() const { return gone_; }

 private:
  std::atomic<bool> gone_{false};
  std::mutex mutex_;
  HANDLE device_ = nullptr;
  PortClaim claim_;
  bool closed_ = false;
};

// The reader thread of `connection`, started; null when no thread could be started.
[[nodiscard]] UniqueHandle startReader(const std::shared_ptr<Connection>& connection);

}  // namespace kavu::serial_io
