#include "serial/serial_port_win32.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kavu {
namespace {

// Time the port layer waits beyond the driver's own write time-out before it gives up on a write
// itself, so that a driver that never honours its time-out still cannot hang the window.
constexpr DWORD kWriteWaitMarginMs = 250;
static_assert(Win32SerialPort::kWriteTimeoutMs + kWriteWaitMarginMs < 500,
              "even a driver that ignores its write time-out lets the window answer within 0.5 s");
// A read that ends with nothing (a time-out) should not happen with the read time-outs used here;
// if a driver does it anyway, the reader pauses this long before the next read instead of
// spinning.
constexpr DWORD kEmptyReadPauseMs = 50;
constexpr DWORD kReadChunkSize = 4096;

std::wstring devicePath(std::int16_t number) {
  return L"\\\\.\\COM" + std::to_wstring(number);
}

PortError openErrorKind(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PortError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return PortError::AccessDenied;
    default:
      return PortError::Failed;
  }
}

// Failures that mean "the line did not move in time", as opposed to a device that went away.
bool isTimeout(DWORD error) {
  return error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT || error == ERROR_TIMEOUT ||
         error == ERROR_COUNTER_TIMEOUT;
}

BYTE dcbParity(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return EVENPARITY;
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Mark:
      return MARKPARITY;
    case Parity::Space:
      return SPACEPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

BYTE dcbStopBits(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OnePointFive:
      return ONE5STOPBITS;
    case StopBits::Two:
      return TWOSTOPBITS;
    case StopBits::One:
      break;
  }
  return ONESTOPBIT;
}

// The line parameters, and everything that could wait for or drive a modem line switched off.
void describeLine(DCB& dcb, const LineSettings& settings) {
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = settings.baudRate;
  dcb.ByteSize = settings.dataBits;
  dcb.Parity = dcbParity(settings.parity);
  dcb.StopBits = dcbStopBits(settings.stopBits);
  dcb.fBinary = TRUE;
  dcb.fParity = settings.parity == Parity::None ? FALSE : TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
}

// Line parameters with DTR and RTS held low. Where a driver refuses that (a device without modem
// lines), the lines are left as the driver reports them and only the rest is set; the lines are
// dropped with EscapeCommFunction afterwards wherever they exist.
bool applyLineSettings(HANDLE device, const LineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  bool known = GetCommState(device, &dcb) != FALSE;
  DCB reported = dcb;
  describeLine(dcb, settings);
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if (SetCommState(device, &dcb)) return true;
  if (!known) return false;
  describeLine(reported, settings);
  if (reported.fRtsControl == RTS_CONTROL_HANDSHAKE || reported.fRtsControl == RTS_CONTROL_TOGGLE) {
    reported.fRtsControl = RTS_CONTROL_DISABLE;
  }
  if (reported.fDtrControl == DTR_CONTROL_HANDSHAKE) reported.fDtrControl = DTR_CONTROL_DISABLE;
  return SetCommState(device, &reported) != FALSE;
}

void dropModemLines(HANDLE device) {
  // Devices without modem lines (a pseudo-terminal under Wine) refuse these; nothing to drop.
  [[maybe_unused]] BOOL dtr = EscapeCommFunction(device, CLRDTR);
  [[maybe_unused]] BOOL rts = EscapeCommFunction(device, CLRRTS);
}

// Milliseconds one character takes on the line, rounded up: start bit, data, parity, stop bits.
DWORD characterTimeMs(const LineSettings& settings) {
  DWORD bits = 1 + settings.dataBits + (settings.parity == Parity::None ? 0 : 1) +
               (settings.stopBits == StopBits::One ? 1 : 2);
  return (bits * 1000 + settings.baudRate - 1) / settings.baudRate;
}

// Reads return as soon as anything has arrived and otherwise wait without limit; writes get
// kWriteTimeoutMs plus the time their characters take on the line.
bool applyTimeouts(HANDLE device, const LineSettings& settings) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = characterTimeMs(settings);
  timeouts.WriteTotalTimeoutConstant = Win32SerialPort::kWriteTimeoutMs;
  return SetCommTimeouts(device, &timeouts) != FALSE;
}

// Waits until an overlapped operation that was cancelled or given up has been retired, so that
// its OVERLAPPED and buffer may be released.
void retire(HANDLE device, OVERLAPPED& pending) {
  DWORD ignored = 0;
  [[maybe_unused]] BOOL cancelled = CancelIoEx(device, &pending);
  [[maybe_unused]] BOOL finished = GetOverlappedResult(device, &pending, &ignored, TRUE);
}

}  // namespace

HANDLE Win32SerialPort::openDeviceExclusive(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

Win32SerialPort::Win32SerialPort(DeviceOpener opener) : opener_(std::move(opener)) {
  if (!opener_) opener_ = openDeviceExclusive;
}

Win32SerialPort::~Win32SerialPort() {
  closeDevice();
}

void Win32SerialPort::notifyTo(HWND window, UINT message) {
  std::lock_guard lock(receivedMutex_);
  window_ = window;
  message_ = message;
}

void Win32SerialPort::deliverCommEvent() noexcept {
  // Cleared before the handler runs, so that bytes arriving while it runs are announced again.
  notificationPending_ = false;
  commEvent_ = kCommEventDataReceived;
  if (!onComm_) return;
  try {
    onComm_();
  } catch (...) {
    // The handler runs inside a window procedure; nothing may unwind into Windows.
  }
}

std::size_t Win32SerialPort::receivedCount() const {
  std::lock_guard lock(receivedMutex_);
  return received_.size();
}

std::uint64_t Win32SerialPort::receivedTotal() const {
  std::lock_guard lock(receivedMutex_);
  return receivedTotal_;
}

bool Win32SerialPort::setCommPort(std::int16_t number) {
  if (isOpen()) return fail(PortError::Failed);
  if (number < 1 || number > kHighestPortNumber) return fail(PortError::InvalidArgument);
  number_ = number;
  return true;
}

std::optional<std::int16_t> Win32SerialPort::commPort() {
  return number_;
}

bool Win32SerialPort::setSettings(std::string_view settings) {
  if (isOpen()) return fail(PortError::Failed);
  std::optional<LineSettings> parsed = parseLineSettings(settings);
  if (!parsed) return fail(PortError::InvalidArgument);
  settings_ = *parsed;
  return true;
}

std::optional<bool> Win32SerialPort::portOpen() {
  return isOpen();
}

bool Win32SerialPort::setPortOpen(bool open) {
  if (!open) {
    closeDevice();
    deviceLost_ = false;
    return true;
  }
  if (isOpen()) return fail(PortError::Failed);
  return openDevice();
}

// A device that went away while open (an unplugged USB adapter) leaves the port open without a
// device: every write looks for the device again, so that the radio keys as soon as the adapter
// is back, without the user reopening the port.
bool Win32SerialPort::output(std::span<const std::uint8_t> bytes) {
  if (!device_ && !deviceLost_) return fail(PortError::NotOpen);
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return fail(PortError::InvalidArgument);
  if (!device_) {
    if (!openDevice()) return fail(PortError::DeviceGone);
    deviceLost_ = false;
    return writeOnce(bytes);
  }
  WriteOutcome outcome = writeAll(bytes);
  if (outcome == WriteOutcome::DeviceGone) {
    // Unplugged and maybe plugged in again: the old handle is dead, a new one may work.
    closeDevice();
    if (!openDevice()) {
      deviceLost_ = true;
      return fail(PortError::DeviceGone);
    }
    return writeOnce(bytes);
  }
  return finishWrite(outcome);
}

bool Win32SerialPort::writeOnce(std::span<const std::uint8_t> bytes) {
  return finishWrite(writeAll(bytes));
}

bool Win32SerialPort::finishWrite(WriteOutcome outcome) {
  switch (outcome) {
    case WriteOutcome::Written:
      return true;
    case WriteOutcome::TimedOut:
      return fail(PortError::TimedOut);
    case WriteOutcome::DeviceGone:
      break;
  }
  closeDevice();
  deviceLost_ = true;
  return fail(PortError::DeviceGone);
}

std::optional<std::vector<std::uint8_t>> Win32SerialPort::input() {
  std::lock_guard lock(receivedMutex_);
  std::vector<std::uint8_t> taken(received_.begin(), received_.end());
  received_.clear();
  return taken;
}

std::optional<std::int16_t> Win32SerialPort::commEvent() {
  return commEvent_;
}

void Win32SerialPort::setOnComm(std::function<void()> handler) {
  onComm_ = std::move(handler);
}

PortError Win32SerialPort::lastError() const {
  return lastError_;
}

bool Win32SerialPort::openDevice() {
  HANDLE opened = INVALID_HANDLE_VALUE;
  try {
    opened = opener_(devicePath(number_));
  } catch (...) {
    return fail(PortError::Failed);
  }
  if (opened == INVALID_HANDLE_VALUE || opened == nullptr) {
    return fail(openErrorKind(GetLastError()));
  }
  UniqueHandle device(opened);
  UniqueHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle writeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent || !writeEvent || !configureDevice(device.get())) return fail(PortError::Failed);
  {
    std::lock_guard lock(receivedMutex_);
    received_.clear();
    receivedTotal_ = 0;
  }
  notificationPending_ = false;
  device_ = std::move(device);
  stopEvent_ = std::move(stopEvent);
  writeEvent_ = std::move(writeEvent);
  if (!startReader()) {
    closeDevice();
    return fail(PortError::Failed);
  }
  return true;
}

bool Win32SerialPort::configureDevice(HANDLE device) const {
  if (!applyLineSettings(device, settings_)) return false;
  dropModemLines(device);
  return applyTimeouts(device, settings_);
}

bool Win32SerialPort::startReader() {
  try {
    reader_ =
        std::thread(&Win32SerialPort::readUntilStopped, this, device_.get(), stopEvent_.get());
    return true;
  } catch (...) {
    return false;
  }
}

void Win32SerialPort::closeDevice() {
  if (!device_) return;
  SetEvent(stopEvent_.get());
  if (reader_.joinable()) reader_.join();
  device_.reset();
  stopEvent_.reset();
  writeEvent_.reset();
  std::lock_guard lock(receivedMutex_);
  received_.clear();
}

Win32SerialPort::WriteOutcome Win32SerialPort::writeAll(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return WriteOutcome::Written;
  auto size = static_cast<DWORD>(bytes.size());
  // WriteFile resets the event itself; under Wine every ResetEvent is a round trip to the server,
  // paid on the way to the radio.
  OVERLAPPED pending{};
  pending.hEvent = writeEvent_.get();
  if (!WriteFile(device_.get(), bytes.data(), size, nullptr, &pending)) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      return isTimeout(error) ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
    }
    DWORD waited = WaitForSingleObject(pending.hEvent, writeWaitMs(bytes.size()));
    if (waited != WAIT_OBJECT_0) {
      abandonWrite(pending);
      return waited == WAIT_TIMEOUT ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
    }
  }
  DWORD written = 0;
  if (!GetOverlappedResult(device_.get(), &pending, &written, FALSE)) {
    return isTimeout(GetLastError()) ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
  }
  if (written == size) return WriteOutcome::Written;
  // The driver's time-out ended the write part-way: the line is stuck. Whatever is still queued
  // would go out late and out of step with the transmit state, so it is thrown away.
  [[maybe_unused]] BOOL purged = PurgeComm(device_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
  return WriteOutcome::TimedOut;
}

void Win32SerialPort::abandonWrite(OVERLAPPED& pending) {
  retire(device_.get(), pending);
  [[maybe_unused]] BOOL purged = PurgeComm(device_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
}

DWORD Win32SerialPort::writeWaitMs(std::size_t byteCount) const {
  std::uint64_t lineTime = static_cast<std::uint64_t>(characterTimeMs(settings_)) * byteCount;
  std::uint64_t total = kWriteTimeoutMs + lineTime + kWriteWaitMarginMs;
  return static_cast<DWORD>(std::min<std::uint64_t>(total, INFINITE - 1));
}

// The reader thread. It owns its OVERLAPPED and buffer and retires its read before it returns;
// the device handle stays open until closeDevice() has joined it.
void Win32SerialPort::readUntilStopped(HANDLE device, HANDLE stopEvent) noexcept {
  UniqueHandle readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readEvent) return;
  std::array<std::uint8_t, kReadChunkSize> buffer{};
  const std::array<HANDLE, 2> waits{stopEvent, readEvent.get()};
  for (;;) {
    OVERLAPPED pending{};
    pending.hEvent = readEvent.get();  // ReadFile resets it
    if (!ReadFile(device, buffer.data(), kReadChunkSize, nullptr, &pending)) {
      if (GetLastError() != ERROR_IO_PENDING) return;  // the device is gone
      DWORD woken = WaitForMultipleObjects(2, waits.data(), FALSE, INFINITE);
      if (woken != WAIT_OBJECT_0 + 1) {
        retire(device, pending);
        return;
      }
    }
    DWORD got = 0;
    if (!GetOverlappedResult(device, &pending, &got, FALSE)) {
      // Anything but a time-out means the device is gone; the next write finds out and reopens.
      if (!isTimeout(GetLastError())) return;
    }
    if (got == 0) {
      if (WaitForSingleObject(stopEvent, kEmptyReadPauseMs) != WAIT_TIMEOUT) return;
      continue;
    }
    try {
      keepReceived(buffer.data(), got);
    } catch (...) {
      return;  // out of memory: stop receiving rather than end the program
    }
  }
}

void Win32SerialPort::keepReceived(const std::uint8_t* bytes, std::size_t count) {
  HWND window = nullptr;
  UINT message = 0;
  {
    std::lock_guard lock(receivedMutex_);
    received_.insert(received_.end(), bytes, bytes + count);
    receivedTotal_ += count;
    if (received_.size() > kReceiveBufferLimit) {
      received_.erase(
          received_.begin(),
          received_.begin() + static_cast<std::ptrdiff_t>(received_.size() - kReceiveBufferLimit));
    }
    window = window_;
    message = message_;
  }
  if (window == nullptr || notificationPending_.exchange(true)) return;
  if (!PostMessageW(window, message, 0, 0)) notificationPending_ = false;
}

bool Win32SerialPort::fail(PortError why) {
  lastError_ = why;
  return false;
}

}  // namespace kavu
