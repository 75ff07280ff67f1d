#pragma once
// The overlapped requests of Win32SerialPort, its writes and its reader's reads: each with the
// buffer the driver writes to until it completes, and where those the driver keeps wait out the
// rest of their life.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/serial_device_calls_win32.h"
#include "win32/unique_handle_win32.h"

namespace kavu::serial_io {

using UniqueHandle = win32::UniqueHandle;

// One overlapped request with everything the driver writes to until it completes.
struct PendingIo {
  OVERLAPPED overlapped{};
  UniqueHandle event;
  std::vector<std::uint8_t> buffer;
  [[nodiscard]] static std::unique_ptr<PendingIo> make(std::size_t size);
  void prepare();
};

// Requests the driver did not give back: kept until they complete; those still pending when
// the last owner goes are left allocated for the rest of the run.
class RetiredIo {
 public:
  RetiredIo() = default;
  ~RetiredIo();
  RetiredIo(const RetiredIo&) = delete;
  RetiredIo& operator=(const RetiredIo&) = delete;
  void keep(std::unique_ptr<PendingIo> io);
  // Releases those that have completed; returns how many are still pending.
  std::size_t sweep();

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<PendingIo>> pending_;
};

// A cancelled request is given `waitMs` to come back; true when it did, and its OVERLAPPED and
// buffer are free again.
[[nodiscard]] bool collectCancelled(SerialDeviceCalls& calls, PendingIo& io, DWORD waitMs);
[[nodiscard]] bool cancelAndCollect(SerialDeviceCalls& calls, HANDLE device, PendingIo& io,
                                    DWORD waitMs);

}  // namespace kavu::serial_io
