#include "serial/serial_port_win32.h"

#include <algorithm>
#include <limits>

#include "serial/com_device_win32.h"
#include "serial/serial_io_win32.h"

namespace kavu {
namespace {

std::uint64_t lineTimeMs(const LineSettings& settings, std::size_t byteCount) {
  return static_cast<std::uint64_t>(characterTimeMs(settings)) * byteCount;
}

DWORD clampedMs(std::uint64_t milliseconds) {
  return static_cast<DWORD>((std::min)(milliseconds, std::uint64_t{INFINITE - 1}));
}

}  // namespace

// ---- The port ----------------------------------------------------------------------------------

Win32SerialPort::Win32SerialPort(std::shared_ptr<SerialDeviceCalls> calls)
    : calls_(calls ? std::move(calls) : std::make_shared<SerialDeviceCalls>()),
      inbox_(std::make_shared<Inbox>()),
      retired_(std::make_shared<RetiredIo>()) {}

Win32SerialPort::~Win32SerialPort() {
  closeDevice();
  abandonReopen();
}

DWORD Win32SerialPort::outputBoundMs(const LineSettings& settings, std::size_t byteCount) {
  return clampedMs(kOutputBoundMs + 2 * lineTimeMs(settings, byteCount));
}

void Win32SerialPort::notifyTo(HWND window, UINT message) {
  std::lock_guard lock(inbox_->mutex);
  inbox_->window = window;
  inbox_->message = message;
}

void Win32SerialPort::deliverCommEvent() noexcept {
  // Cleared before the handler runs, so that bytes arriving while it runs are announced again.
  inbox_->notificationPending = false;
  commEvent_ = kCommEventDataReceived;
  if (!onComm_) return;
  try {
    onComm_();
  } catch (...) {
    // The handler runs inside a window procedure; nothing may unwind into Windows.
  }
}

bool Win32SerialPort::deviceGone() const {
  return connection_ && connection_->gone();
}

std::size_t Win32SerialPort::receivedCount() const {
  std::lock_guard lock(inbox_->mutex);
  return inbox_->received.size();
}

std::uint64_t Win32SerialPort::receivedTotal() const {
  std::lock_guard lock(inbox_->mutex);
  return inbox_->total;
}

std::size_t Win32SerialPort::retiredCount() const {
  return retired_->sweep();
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
    abandonReopen();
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
  if (!connection_ && !deviceLost_) return fail(PortError::NotOpen);
  if (bytes.size() > (std::numeric_limits<DWORD>::max)()) return fail(PortError::InvalidArgument);
  static_cast<void>(retired_->sweep());
  if (connection_ && connection_->gone()) {
    // The reader found the device gone: it is looked for again as after a failed write.
    closeDevice();
    deviceLost_ = true;
  }
  if (!connection_) {
    if (!reopenLostDevice()) return fail(PortError::DeviceGone);
    deviceLost_ = false;
    return writeOnce(bytes);
  }
  WriteOutcome outcome = writeAll(bytes);
  if (outcome == WriteOutcome::DeviceGone) {
    // Unplugged and maybe plugged in again: the old handle is dead, a new one may work.
    closeDevice();
    deviceLost_ = true;
    if (!reopenLostDevice()) return fail(PortError::DeviceGone);
    deviceLost_ = false;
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
    case WriteOutcome::Kept:
      break;
  }
  closeDevice();
  deviceLost_ = true;
  return fail(PortError::DeviceGone);
}

std::optional<std::vector<std::uint8_t>> Win32SerialPort::input() {
  std::lock_guard lock(inbox_->mutex);
  std::vector<std::uint8_t> taken(inbox_->received.begin(), inbox_->received.end());
  inbox_->received.clear();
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
  PortError why = PortError::None;
  serial_io::ConfiguredDevice opened = serial_io::openConfigured(*calls_, number_, settings_, why);
  if (!opened.device) return fail(why);
  return adoptDevice(opened.device, std::move(opened.claim));
}

// `opened` is configured and `claim` announces it; from here on the connection owns both.
bool Win32SerialPort::adoptDevice(HANDLE opened, PortClaim claim) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>();
    if (!writeIo_) writeIo_ = PendingIo::make(0);
  } catch (...) {
    calls_->close(opened);
    return fail(PortError::Failed);
  }
  connection->calls = calls_;
  connection->adopt(opened, std::move(claim));
  connection->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connection->stopEvent || !writeIo_) return fail(PortError::Failed);
  connection->inbox = inbox_;
  connection->retired = retired_;
  {
    std::lock_guard lock(inbox_->mutex);
    inbox_->received.clear();
    inbox_->total = 0;
    connection->generation = ++inbox_->generation;
  }
  inbox_->notificationPending = false;
  connection_ = std::move(connection);
  reader_ = serial_io::startReader(connection_);
  if (!reader_) {
    closeDevice();
    return fail(PortError::Failed);
  }
  return true;
}

void Win32SerialPort::closeDevice() {
  if (!connection_) return;
  stopReader();
  {
    std::lock_guard lock(inbox_->mutex);
    ++inbox_->generation;  // a reader left behind keeps nothing more
    inbox_->received.clear();
  }
  connection_.reset();
}

// The reader is asked to stop by its event; should that fail, cancelling its read wakes it too.
// It is waited for kReaderStopWaitMs; one that is stuck in the driver is left behind with its
// buffers, and the device handle is closed under it.
void Win32SerialPort::stopReader() {
  if (!reader_) return;
  if (!calls_->signal(connection_->stopEvent.get())) {
    calls_->cancel(connection_->device(), nullptr);
  }
  const HANDLE thread = reader_.get();
  if (calls_->wait({&thread, 1}, kReaderStopWaitMs) != WAIT_OBJECT_0) {
    // The reader is stuck in the driver: the device must not stay held by it.
    connection_->closeNow();
  }
  reader_.reset();
}

Win32SerialPort::WriteOutcome Win32SerialPort::writeAll(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return WriteOutcome::Written;
  if (!writeIo_) {
    // The last write was retired with its buffer.
    try {
      writeIo_ = PendingIo::make(0);
    } catch (...) {
    }
    if (!writeIo_) return WriteOutcome::DeviceGone;
  }
  PendingIo& io = *writeIo_;
  const auto size = static_cast<DWORD>(bytes.size());
  try {
    io.buffer.assign(bytes.begin(), bytes.end());  // the driver may hold it past this call
  } catch (...) {
    return WriteOutcome::TimedOut;
  }
  io.prepare();
  const HANDLE device = connection_->device();
  if (!calls_->write(device, io.buffer.data(), size, &io.overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      return isLineTimeout(error) ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
    }
    const HANDLE event = io.event.get();
    const DWORD waited = calls_->wait({&event, 1}, writeWaitMs(bytes.size()));
    if (waited != WAIT_OBJECT_0) return abandonWrite(waited, size);
  }
  DWORD written = 0;
  if (!calls_->result(device, &io.overlapped, &written)) {
    return isLineTimeout(GetLastError()) ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
  }
  if (written == size) return WriteOutcome::Written;
  // The driver's time-out ended the write part-way: the line is stuck. Whatever is still queued
  // would go out late and out of step with the transmit state, so it is thrown away.
  calls_->purge(device);
  return WriteOutcome::TimedOut;
}

// The driver did not end the write in its own time. Cancelled, it comes back at once from any
// driver that works; one that keeps it keeps its OVERLAPPED and buffer, and the device with it.
Win32SerialPort::WriteOutcome Win32SerialPort::abandonWrite(DWORD waited, DWORD size) {
  const HANDLE device = connection_->device();
  if (!serial_io::cancelAndCollect(*calls_, device, *writeIo_, kCancelWaitMs)) {
    retired_->keep(std::move(writeIo_));
    return WriteOutcome::Kept;
  }
  // Back from the cancel does not mean cancelled: a write that completed meanwhile went out.
  DWORD written = 0;
  if (calls_->result(device, &writeIo_->overlapped, &written) && written == size) {
    return WriteOutcome::Written;
  }
  calls_->purge(device);
  return waited == WAIT_TIMEOUT ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
}

DWORD Win32SerialPort::writeWaitMs(std::size_t byteCount) const {
  return clampedMs(kWriteTimeoutMs + lineTimeMs(settings_, byteCount) + kWriteWaitMarginMs);
}

bool Win32SerialPort::fail(PortError why) {
  lastError_ = why;
  return false;
}

}  // namespace kavu
