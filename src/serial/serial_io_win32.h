#pragma once
// What Win32SerialPort shares with its reader thread and with the search for a lost device: the
// requests and their buffers, the received bytes, the open device, the search; and the threads'
// own work. Only the port's files include this.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "serial/line_settings.h"
#include "serial/port_claim_win32.h"
#include "serial/serial_device_calls_win32.h"
#include "serial/serial_port.h"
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

// A search for a lost device, shared with the thread that runs it: the device, configured, once
// the search has ended with one. A port that stops waiting for it (closed meanwhile) leaves what
// the thread opens to the thread to close.
struct Reopen {
  std::shared_ptr<SerialDeviceCalls> calls;
  int portNumber = 0;
  LineSettings settings;
  UniqueHandle finished;  // set when the search has ended
  std::mutex mutex;
  HANDLE device = nullptr;
  PortClaim claim;  // the device's, taken with it
  bool ended = false;
  bool abandoned = false;
};

// A cancelled request is given `waitMs` to come back; true when it did, and its OVERLAPPED and
// buffer are free again.
[[nodiscard]] bool collectCancelled(SerialDeviceCalls& calls, PendingIo& io, DWORD waitMs);
[[nodiscard]] bool cancelAndCollect(SerialDeviceCalls& calls, HANDLE device, PendingIo& io,
                                    DWORD waitMs);

// The reader thread of `connection`, started; null when no thread could be started.
[[nodiscard]] UniqueHandle startReader(const std::shared_ptr<Connection>& connection);

// A device opened and set up, with its claim; no device (and no claim) when it failed.
struct ConfiguredDevice {
  HANDLE device = nullptr;
  PortClaim claim;
};

// The device of COM `portNumber` opened, claimed and then configured, or no device with the
// reason in `why`. Runs on the window's thread for an open the user asked for, and on a thread of
// its own for the search for a lost device: whichever opens the device claims it before the line
// is touched.
[[nodiscard]] ConfiguredDevice openConfigured(SerialDeviceCalls& calls, int portNumber,
                                              const LineSettings& settings, PortError& why);

// The search for a lost device; the port may have stopped waiting for it long before it ends.
void searchForDevice(Reopen& reopen) noexcept;

}  // namespace kavu::serial_io
