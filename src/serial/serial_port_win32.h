#pragma once
// The serial port layer on the Win32 communications API.
//
// Received data arrives without polling: while the port is open a reader thread waits in an
// overlapped read, keeps what it reads in a bounded receive buffer and posts one message to the
// window given by notifyTo(). The window's thread answers that message by calling
// deliverCommEvent(), which raises OnComm there; the reader thread never calls the handler.
//
// Choices where the port layer is free:
// - Port numbers 1 to 255. setCommPort and setSettings only record a checked value for the next
//   open; while the port is open both fail (PortError::Failed) and change nothing.
// - Opening an open port fails (PortError::Failed) and leaves it open; closing a closed port
//   succeeds.
// - No flow control of any kind; DTR and RTS are never raised, so that opening the port cannot
//   key a radio whose interface keys the transmitter or CW from either line.
// - A write that the line does not take in time (kWriteTimeoutMs plus the time its characters
//   take at the baud rate) fails with TimedOut; what is still queued is thrown away and the port
//   stays open, so it works again once the line moves. Any other write failure means the device
//   went away: the port reopens once with the same number and settings and writes again; if that
//   fails too the port is closed.
// - When the receive buffer (kReceiveBufferLimit) is full the oldest bytes are dropped.
// - Input works while the port is closed and gives nothing: opening and closing empty the buffer.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "serial/line_settings.h"
#include "serial/serial_port.h"
#include "win32/unique_handle_win32.h"

namespace kavu {

class Win32SerialPort final : public SerialPort {
 public:
  // Opens a device by its path the way CreateFileW does: a handle, or INVALID_HANDLE_VALUE with
  // the reason in GetLastError(). Tests replace it to make an open fail on purpose.
  using DeviceOpener = std::function<HANDLE(const std::wstring& path)>;

  static constexpr std::int16_t kHighestPortNumber = 255;
  static constexpr std::size_t kReceiveBufferLimit = 64 * 1024;
  // A host that sends its request waits while the frame is written, so a stuck line must not
  // keep it waiting for half a second: the frame's 8 ms at 9600 baud and a USB adapter's latency
  // fit many times into this.
  static constexpr DWORD kWriteTimeoutMs = 200;

  // Exclusive, overlapped CreateFileW of the device.
  [[nodiscard]] static HANDLE openDeviceExclusive(const std::wstring& path);

  explicit Win32SerialPort(DeviceOpener opener = openDeviceExclusive);
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  // Where the reader thread posts "data received": PostMessageW(window, message, 0, 0), at most
  // one outstanding until deliverCommEvent() runs. A null window posts nothing.
  void notifyTo(HWND window, UINT message);

  // To be called on the window's thread when that message arrives: sets CommEvent to
  // kCommEventDataReceived and raises OnComm. Exceptions of the handler stop here.
  void deliverCommEvent() noexcept;

  // For tests and diagnostics: bytes in the receive buffer, without taking them, and bytes read
  // from the device since the port opened, those dropped from a full buffer included.
  [[nodiscard]] std::size_t receivedCount() const;
  [[nodiscard]] std::uint64_t receivedTotal() const;

  [[nodiscard]] bool setCommPort(std::int16_t number) override;
  [[nodiscard]] std::optional<std::int16_t> commPort() override;
  [[nodiscard]] bool setSettings(std::string_view settings) override;
  [[nodiscard]] std::optional<bool> portOpen() override;
  [[nodiscard]] bool setPortOpen(bool open) override;
  [[nodiscard]] bool output(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> input() override;
  [[nodiscard]] std::optional<std::int16_t> commEvent() override;
  void setOnComm(std::function<void()> handler) override;
  [[nodiscard]] PortError lastError() const override;

 private:
  enum class WriteOutcome { Written, TimedOut, DeviceGone };

  using UniqueHandle = win32::UniqueHandle;

  [[nodiscard]] bool openDevice();
  [[nodiscard]] bool isOpen() const { return device_ || deviceLost_; }
  [[nodiscard]] bool writeOnce(std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool finishWrite(WriteOutcome outcome);
  void closeDevice();
  [[nodiscard]] bool configureDevice(HANDLE device) const;
  [[nodiscard]] bool startReader();
  [[nodiscard]] WriteOutcome writeAll(std::span<const std::uint8_t> bytes);
  void abandonWrite(OVERLAPPED& pending);
  [[nodiscard]] DWORD writeWaitMs(std::size_t byteCount) const;

  void readUntilStopped(HANDLE device, HANDLE stopEvent) noexcept;
  void keepReceived(const std::uint8_t* bytes, std::size_t count);

  [[nodiscard]] bool fail(PortError why);

  DeviceOpener opener_;
  std::int16_t number_ = 1;
  LineSettings settings_;
  PortError lastError_ = PortError::None;

  UniqueHandle device_;
  bool deviceLost_ = false;  // open, but the device went away; the next write looks for it
  UniqueHandle stopEvent_;
  UniqueHandle writeEvent_;
  std::thread reader_;

  mutable std::mutex receivedMutex_;  // guards received_, receivedTotal_, window_, message_
  std::deque<std::uint8_t> received_;
  std::uint64_t receivedTotal_ = 0;
  HWND window_ = nullptr;
  UINT message_ = 0;
  std::atomic<bool> notificationPending_{false};

  std::int16_t commEvent_ = 0;
  std::function<void()> onComm_;
};

}  // namespace kavu
