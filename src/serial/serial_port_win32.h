#pragma once
// The serial port layer on the Win32 communications API.
//
// Received data arrives without polling: while the port is open a reader thread waits in an
// overlapped read, keeps what it reads in a bounded receive buffer and posts one message to the
// window given by notifyTo(). The window's thread answers that message by calling
// deliverCommEvent(), which raises OnComm there; the reader thread never calls the handler.
//
// Nothing the port does on the window's thread waits without a deadline, so that a host that
// sends its request and waits for the window is answered within outputBoundMs() whatever the
// driver does:
// - A write is waited for kWriteTimeoutMs plus its characters' time on the line plus
//   kWriteWaitMarginMs; then it is cancelled and waited for kCancelWaitMs more.
// - An I/O request that the driver does not give back even when cancelled keeps its OVERLAPPED
//   and buffer for as long as the driver may still write to them (it is retired, never waited
//   for), and the device counts as lost.
// - Closing stops the reader thread and waits for it kReaderStopWaitMs at most; a reader stuck in
//   the driver is left behind with its buffers, and the port closes the device handle itself, so
//   that the stuck call returns and the port can be opened again at once.
// - A lost device is looked for again on a thread of its own (a driver being re-enumerated can
//   hold CreateFileW for seconds): the write that starts the search waits kReopenWaitMs for it,
//   and a search that takes longer is taken up by the next write.
//
// Choices where the port layer is free:
// - Port numbers 1 to 255. setCommPort and setSettings only record a checked value for the next
//   open; while the port is open both fail (PortError::Failed) and change nothing.
// - Opening an open port fails (PortError::Failed) and leaves it open; closing a closed port
//   succeeds.
// - No flow control of any kind; DTR and RTS are never raised, so that opening the port cannot
//   key a radio whose interface keys the transmitter or CW from either line.
// - A write that the line does not take in time fails with TimedOut; what is still queued is
//   thrown away and the port stays open, so it works again once the line moves. Any other write
//   failure means the device went away: the port reopens once with the same number and settings
//   and writes again; if that fails too, or does not end in time, or the driver kept the write,
//   the port stays open without a device and the next write looks for it again.
// - A read that fails does not end the reading: while the device answers (ClearCommError, which
//   also clears the line's error flags) the reader reads again after a pause that grows from 10 ms
//   to 1 s while the failures go on. A device that no longer answers is given up by the reader,
//   and the next write looks for it again as after a failed write.
// - When the receive buffer (kReceiveBufferLimit) is full the oldest bytes are dropped.
// - Input works while the port is closed and gives nothing: opening and closing empty the buffer.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "serial/line_settings.h"
#include "serial/port_claim_win32.h"
#include "serial/serial_device_calls_win32.h"
#include "serial/serial_port.h"
#include "win32/unique_handle_win32.h"

namespace kavu {

namespace serial_io {
struct PendingIo;
class RetiredIo;
struct Inbox;
struct Connection;
struct Reopen;
}  // namespace serial_io

class Win32SerialPort final : public SerialPort {
 public:
  static constexpr std::int16_t kHighestPortNumber = 255;
  static constexpr std::size_t kReceiveBufferLimit = 64 * 1024;
  // The driver's write time-out beyond the characters' own time: the frame's 8 ms at 9600 baud
  // and a USB adapter's latency fit many times into this.
  static constexpr DWORD kWriteTimeoutMs = 200;
  // How long the port waits beyond the driver's time-out before it gives up on a write itself,
  // for a driver that does not honour its time-out.
  static constexpr DWORD kWriteWaitMarginMs = 100;
  // How long a cancelled request is given to come back before it is retired.
  static constexpr DWORD kCancelWaitMs = 50;
  // How long closing waits for the reader thread, which itself gives its read kCancelWaitMs.
  static constexpr DWORD kReaderStopWaitMs = 100;
  // How long a write waits for the search for a lost device before it gives up.
  static constexpr DWORD kReopenWaitMs = 100;
  // One output, beside its characters' time on the line (twice: a write and its retry): a write,
  // the device found gone, a close, a wait for the reopen, a second write, and the close after it.
  static constexpr DWORD kOutputBoundMs =
      2 * (kWriteTimeoutMs + kWriteWaitMarginMs + kCancelWaitMs + kReaderStopWaitMs) +
      kReopenWaitMs;
  static_assert(kOutputBoundMs <= 1000,
                "a host waits less than a second for its request, even when the device went away "
                "and its driver misbehaves, beside the frame's own time on the line");

  explicit Win32SerialPort(std::shared_ptr<SerialDeviceCalls> calls = nullptr);
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  // The longest output() of `byteCount` bytes at these line settings keeps the window's thread.
  [[nodiscard]] static DWORD outputBoundMs(const LineSettings& settings, std::size_t byteCount);

  // Where the reader thread posts "data received": PostMessageW(window, message, 0, 0), at most
  // one outstanding until deliverCommEvent() runs. A null window posts nothing.
  void notifyTo(HWND window, UINT message);

  // To be called on the window's thread when that message arrives: sets CommEvent to
  // kCommEventDataReceived and raises OnComm. Exceptions of the handler stop here.
  void deliverCommEvent() noexcept;

  // The reader found the device gone (its reads fail and it no longer answers): the next write
  // looks for it again. The reader posts the data message when it finds this.
  [[nodiscard]] bool deviceGone() const;

  // For tests and diagnostics: bytes in the receive buffer, without taking them; bytes read
  // from the device since the port opened, those dropped from a full buffer included; requests
  // the driver has kept and not completed yet.
  [[nodiscard]] std::size_t receivedCount() const;
  [[nodiscard]] std::uint64_t receivedTotal() const;
  [[nodiscard]] std::size_t retiredCount() const;

  [[nodiscard]] bool setCommPort(std::int16_t number) override;
  [[nodiscard]] std::optional<std::int16_t> commPort() override;
  [[nodiscard]] bool setSettings(std::string_view settings) override;
  [[nodiscard]] std::optional<LineSettings> settings() override { return settings_; }
  [[nodiscard]] std::optional<bool> portOpen() override;
  [[nodiscard]] bool setPortOpen(bool open) override;
  [[nodiscard]] bool output(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> input() override;
  [[nodiscard]] std::optional<std::int16_t> commEvent() override;
  void setOnComm(std::function<void()> handler) override;
  [[nodiscard]] PortError lastError() const override;

  using UniqueHandle = win32::UniqueHandle;

 private:
  using PendingIo = serial_io::PendingIo;
  using RetiredIo = serial_io::RetiredIo;
  using Inbox = serial_io::Inbox;
  using Connection = serial_io::Connection;
  using Reopen = serial_io::Reopen;

  enum class WriteOutcome { Written, TimedOut, DeviceGone, Kept };

  [[nodiscard]] bool openDevice();
  [[nodiscard]] bool adoptDevice(HANDLE opened, PortClaim claim);
  [[nodiscard]] bool reopenLostDevice();
  [[nodiscard]] bool startReopen();
  void abandonReopen();
  [[nodiscard]] bool isOpen() const { return connection_ || deviceLost_; }
  [[nodiscard]] bool writeOnce(std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool finishWrite(WriteOutcome outcome);
  void closeDevice();
  void stopReader();
  [[nodiscard]] WriteOutcome writeAll(std::span<const std::uint8_t> bytes);
  [[nodiscard]] WriteOutcome abandonWrite(DWORD waited, DWORD size);
  [[nodiscard]] DWORD writeWaitMs(std::size_t byteCount) const;

  [[nodiscard]] bool fail(PortError why);

  std::shared_ptr<SerialDeviceCalls> calls_;
  std::shared_ptr<Inbox> inbox_;
  std::shared_ptr<RetiredIo> retired_;
  std::int16_t number_ = 1;
  LineSettings settings_;
  PortError lastError_ = PortError::None;

  std::shared_ptr<Connection> connection_;
  bool deviceLost_ = false;         // open, but the device went away; the next write looks for it
  std::shared_ptr<Reopen> reopen_;  // the search for the lost device, while one runs
  UniqueHandle reader_;             // the reader thread
  std::unique_ptr<PendingIo> writeIo_;

  std::int16_t commEvent_ = 0;
  std::function<void()> onComm_;
};

}  // namespace kavu
