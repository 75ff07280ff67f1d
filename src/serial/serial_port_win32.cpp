#include "serial/serial_port_win32.h"

#include <process.h>

#include <algorithm>
#include <array>
#include <limits>

namespace kavu {
namespace {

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

std::uint64_t lineTimeMs(const LineSettings& settings, std::size_t byteCount) {
  return static_cast<std::uint64_t>(characterTimeMs(settings)) * byteCount;
}

DWORD clampedMs(std::uint64_t milliseconds) {
  return static_cast<DWORD>((std::min)(milliseconds, std::uint64_t{INFINITE - 1}));
}

// Reads return as soon as anything has arrived and otherwise wait without limit; writes get
// `writeTimeoutMs` plus the time their characters take on the line.
bool applyTimeouts(HANDLE device, const LineSettings& settings, DWORD writeTimeoutMs) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = characterTimeMs(settings);
  timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
  return SetCommTimeouts(device, &timeouts) != FALSE;
}

// A cancelled request is given a short while to come back; true when it did, and its OVERLAPPED
// and buffer are free again.
bool collectCancelled(SerialDeviceCalls& calls, Win32SerialPort::PendingIo& io) {
  const HANDLE event = io.event.get();
  return calls.wait({&event, 1}, Win32SerialPort::kCancelWaitMs) == WAIT_OBJECT_0;
}

bool cancelAndCollect(SerialDeviceCalls& calls, HANDLE device, Win32SerialPort::PendingIo& io) {
  calls.cancel(device, &io.overlapped);
  return collectCancelled(calls, io);
}

// The device opened and configured, or null with the reason in `why`. Runs on the window's thread
// for an open the user asked for, and on a thread of its own for the search for a lost device.
HANDLE openConfigured(SerialDeviceCalls& calls, const std::wstring& path,
                      const LineSettings& settings, PortError& why) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  try {
    opened = calls.open(path);
  } catch (...) {
    why = PortError::Failed;
    return nullptr;
  }
  if (opened == INVALID_HANDLE_VALUE || opened == nullptr) {
    why = openErrorKind(GetLastError());
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  if (!calls.configure(opened, settings, Win32SerialPort::kWriteTimeoutMs)) {
    // Wine opens a port mapped to a device that is not there (an unplugged adapter) and only
    // refuses its line settings, with "invalid function": the device is missing.
    why = GetLastError() == ERROR_INVALID_FUNCTION ? PortError::NotFound : PortError::Failed;
    calls.close(opened);
    return nullptr;
  }
  return opened;
}

// The search for a lost device; the port may have stopped waiting for it long before it ends.
void searchForDevice(Win32SerialPort::Reopen& reopen) noexcept {
  PortError why = PortError::None;
  const HANDLE opened = openConfigured(*reopen.calls, reopen.path, reopen.settings, why);
  {
    std::lock_guard lock(reopen.mutex);
    if (reopen.abandoned) {
      if (opened) reopen.calls->close(opened);
    } else {
      reopen.device = opened;
    }
    reopen.ended = true;
  }
  SetEvent(reopen.finished.get());
}

unsigned __stdcall runWork(void* parameter) noexcept {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  try {
    (*work)();
  } catch (...) {
    // Nothing may leave a thread.
  }
  return 0;
}

// Stores what the reader read and announces it to the window, one message outstanding at a time.
void keepReceived(const Win32SerialPort::Connection& connection, const std::uint8_t* bytes,
                  std::size_t count) {
  Win32SerialPort::Inbox& inbox = *connection.inbox;
  HWND window = nullptr;
  UINT message = 0;
  {
    std::lock_guard lock(inbox.mutex);
    if (inbox.generation != connection.generation) return;  // a device closed meanwhile
    inbox.received.insert(inbox.received.end(), bytes, bytes + count);
    inbox.total += count;
    if (inbox.received.size() > Win32SerialPort::kReceiveBufferLimit) {
      inbox.received.erase(inbox.received.begin(),
                           inbox.received.begin() +
                               static_cast<std::ptrdiff_t>(inbox.received.size() -
                                                           Win32SerialPort::kReceiveBufferLimit));
    }
    window = inbox.window;
    message = inbox.message;
  }
  if (window == nullptr || inbox.notificationPending.exchange(true)) return;
  if (!PostMessageW(window, message, 0, 0)) inbox.notificationPending = false;
}

// The reader thread. It owns its share of the connection, so the port may leave it behind when
// it does not stop in time; a read the driver keeps is retired, never waited for without limit.
void readUntilStopped(Win32SerialPort::Connection& connection) noexcept {
  SerialDeviceCalls& calls = *connection.calls;
  std::unique_ptr<Win32SerialPort::PendingIo> io;
  try {
    io = Win32SerialPort::PendingIo::make(kReadChunkSize);
  } catch (...) {
    return;
  }
  if (!io) return;
  const std::array<HANDLE, 2> waits{connection.stopEvent.get(), io->event.get()};
  for (;;) {
    io->prepare();
    HANDLE device = connection.use();
    if (!device) return;  // the port closed the device: nothing is pending
    if (!calls.read(device, io->buffer.data(), kReadChunkSize, &io->overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return;  // the device is gone
      // This thread waits for the radio as long as it is silent; only the window's must not.
      const DWORD woken = calls.wait(waits, INFINITE);
      if (woken != WAIT_OBJECT_0 + 1) {
        // A handle the port has closed meanwhile has cancelled the read itself.
        device = connection.use();
        if (device) calls.cancel(device, &io->overlapped);
        if (!collectCancelled(calls, *io)) connection.retired->keep(std::move(io));
        return;
      }
    }
    // The read has ended: its result is in the OVERLAPPED, wherever the handle is now.
    DWORD got = 0;
    if (!calls.result(device, &io->overlapped, &got)) {
      // Anything but a time-out means the device is gone; the next write finds out and reopens.
      if (!isTimeout(GetLastError())) return;
    }
    if (got == 0) {
      const HANDLE stop = connection.stopEvent.get();
      if (calls.wait({&stop, 1}, kEmptyReadPauseMs) != WAIT_TIMEOUT) return;
      continue;
    }
    try {
      keepReceived(connection, io->buffer.data(), got);
    } catch (...) {
      return;  // out of memory: stop receiving rather than end the program
    }
  }
}

unsigned __stdcall readerThread(void* parameter) noexcept {
  std::unique_ptr<std::shared_ptr<Win32SerialPort::Connection>> connection(
      static_cast<std::shared_ptr<Win32SerialPort::Connection>*>(parameter));
  readUntilStopped(**connection);
  return 0;
}

}  // namespace

// ---- The Win32 calls ---------------------------------------------------------------------------

HANDLE SerialDeviceCalls::open(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

bool SerialDeviceCalls::configure(HANDLE device, const LineSettings& settings,
                                  DWORD writeTimeoutMs) {
  if (!applyLineSettings(device, settings)) return false;
  dropModemLines(device);
  return applyTimeouts(device, settings, writeTimeoutMs);
}

BOOL SerialDeviceCalls::write(HANDLE device, const void* bytes, DWORD size, OVERLAPPED* pending) {
  return WriteFile(device, bytes, size, nullptr, pending);
}

BOOL SerialDeviceCalls::read(HANDLE device, void* bytes, DWORD size, OVERLAPPED* pending) {
  return ReadFile(device, bytes, size, nullptr, pending);
}

BOOL SerialDeviceCalls::result(HANDLE device, OVERLAPPED* pending, DWORD* transferred) {
  return GetOverlappedResult(device, pending, transferred, FALSE);
}

BOOL SerialDeviceCalls::cancel(HANDLE device, OVERLAPPED* pending) {
  return CancelIoEx(device, pending);
}

void SerialDeviceCalls::purge(HANDLE device) {
  [[maybe_unused]] BOOL purged = PurgeComm(device, PURGE_TXABORT | PURGE_TXCLEAR);
}

DWORD SerialDeviceCalls::wait(std::span<const HANDLE> handles, DWORD milliseconds) {
  return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                milliseconds);
}

bool SerialDeviceCalls::signal(HANDLE event) {
  return SetEvent(event) != FALSE;
}

void SerialDeviceCalls::close(HANDLE device) {
  CloseHandle(device);
}

bool SerialDeviceCalls::runApart(std::function<void()> work) {
  auto* held = new (std::nothrow) std::function<void()>(std::move(work));
  if (held == nullptr) return false;
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, runWork, held, 0, nullptr);
  if (thread == 0) {
    delete held;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

// ---- The device shared with the reader ---------------------------------------------------------

Win32SerialPort::Connection::~Connection() {
  closeNow();
}

HANDLE Win32SerialPort::Connection::use() {
  std::lock_guard lock(mutex_);
  return closed_ ? nullptr : device_;
}

void Win32SerialPort::Connection::closeNow() {
  HANDLE device = nullptr;
  PortClaim released;  // the tools see the port free once its device is closed
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    device = std::exchange(device_, nullptr);
    released = std::move(claim_);
  }
  if (device && calls) calls->close(device);
}

// ---- Requests and their retirement -------------------------------------------------------------

std::unique_ptr<Win32SerialPort::PendingIo> Win32SerialPort::PendingIo::make(std::size_t size) {
  auto io = std::make_unique<PendingIo>();
  io->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!io->event) return nullptr;
  io->buffer.resize(size);
  return io;
}

// WriteFile and ReadFile reset the event themselves; under Wine every ResetEvent is a round trip
// to the server, paid on the way to the radio.
void Win32SerialPort::PendingIo::prepare() {
  overlapped = OVERLAPPED{};
  overlapped.hEvent = event.get();
}

Win32SerialPort::RetiredIo::~RetiredIo() {
  sweep();
  // The driver may still complete these and write into them: they stay allocated.
  for (auto& io : pending_) static_cast<void>(io.release());
}

void Win32SerialPort::RetiredIo::keep(std::unique_ptr<PendingIo> io) {
  std::lock_guard lock(mutex_);
  try {
    pending_.push_back(std::move(io));
  } catch (...) {
    static_cast<void>(io.release());  // no room to keep it: it stays allocated all the same
  }
}

std::size_t Win32SerialPort::RetiredIo::sweep() {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [](const std::unique_ptr<PendingIo>& io) {
    return HasOverlappedIoCompleted(&io->overlapped);
  });
  return pending_.size();
}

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
  const HANDLE opened = openConfigured(*calls_, devicePath(number_), settings_, why);
  if (!opened) return fail(why);
  return adoptDevice(opened);
}

// `opened` is configured; from here on the connection owns it.
bool Win32SerialPort::adoptDevice(HANDLE opened) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>();
    if (!writeIo_) writeIo_ = PendingIo::make(0);
  } catch (...) {
    calls_->close(opened);
    return fail(PortError::Failed);
  }
  connection->calls = calls_;
  connection->adopt(opened, PortClaim::take(number_));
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
  if (!startReader()) {
    closeDevice();
    return fail(PortError::Failed);
  }
  return true;
}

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
  {
    std::lock_guard lock(reopen_->mutex);
    if (!reopen_->ended) return fail(PortError::DeviceGone);
    opened = std::exchange(reopen_->device, nullptr);
  }
  reopen_.reset();
  if (!opened) return fail(PortError::DeviceGone);
  return adoptDevice(opened);
}

bool Win32SerialPort::startReopen() {
  try {
    auto reopen = std::make_shared<Reopen>();
    reopen->calls = calls_;
    reopen->path = devicePath(number_);
    reopen->settings = settings_;
    reopen->finished.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!reopen->finished) return false;
    if (!calls_->runApart([reopen] { searchForDevice(*reopen); })) return false;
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
  {
    std::lock_guard lock(reopen_->mutex);
    reopen_->abandoned = true;
    opened = std::exchange(reopen_->device, nullptr);
  }
  if (opened) calls_->close(opened);
  reopen_.reset();
}

bool Win32SerialPort::startReader() {
  auto* share = new (std::nothrow) std::shared_ptr<Connection>(connection_);
  if (share == nullptr) return false;
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, readerThread, share, 0, nullptr);
  if (thread == 0) {
    delete share;
    return false;
  }
  reader_.reset(reinterpret_cast<HANDLE>(thread));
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
      return isTimeout(error) ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
    }
    const HANDLE event = io.event.get();
    const DWORD waited = calls_->wait({&event, 1}, writeWaitMs(bytes.size()));
    if (waited != WAIT_OBJECT_0) return abandonWrite(waited, size);
  }
  DWORD written = 0;
  if (!calls_->result(device, &io.overlapped, &written)) {
    return isTimeout(GetLastError()) ? WriteOutcome::TimedOut : WriteOutcome::DeviceGone;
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
  if (!cancelAndCollect(*calls_, device, *writeIo_)) {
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
