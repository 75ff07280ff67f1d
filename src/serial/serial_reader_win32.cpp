#include <process.h>

#include <algorithm>
#include <array>
#include <new>

#include "serial/com_device_win32.h"
#include "serial/serial_io_win32.h"
#include "serial/serial_port_win32.h"

namespace kavu::serial_io {
namespace {

// A read that ends with nothing (a time-out) should not happen with the read time-outs used here;
// if a driver does it anyway, the reader pauses this long before the next read instead of
// spinning.
constexpr DWORD kEmptyReadPauseMs = 50;
constexpr DWORD kReadChunkSize = 4096;

// Stores what the reader read and announces it to the window, one message outstanding at a time.
void keepReceived(const Connection& connection, const std::uint8_t* bytes, std::size_t count) {
  Inbox& inbox = *connection.inbox;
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

// The device no longer answers: the port is told at once, so that the window shows it before the
// next write finds it out.
void announceGone(Connection& connection) {
  connection.markGone();
  Inbox& inbox = *connection.inbox;
  HWND window = nullptr;
  UINT message = 0;
  {
    std::lock_guard lock(inbox.mutex);
    if (inbox.generation != connection.generation) return;  // a device closed meanwhile
    window = inbox.window;
    message = inbox.message;
  }
  if (window == nullptr || inbox.notificationPending.exchange(true)) return;
  if (!PostMessageW(window, message, 0, 0)) inbox.notificationPending = false;
}

// After a failed read, the reader pauses before it reads again: first briefly, so that the
// radio's next answer is read almost at once, then twice as long at each failure in a row up to
// the longest pause, so that an error that lasts cannot keep a processor busy.
constexpr DWORD kFirstErrorPauseMs = 10;
constexpr DWORD kLongestErrorPauseMs = 1000;

DWORD nextErrorPause(DWORD lastMs) {
  return lastMs == 0 ? kFirstErrorPauseMs : (std::min)(2 * lastMs, kLongestErrorPauseMs);
}

// False when the port asked the reader to stop meanwhile.
bool pauseUnlessStopped(SerialDeviceCalls& calls, const Connection& connection, DWORD ms) {
  const HANDLE stop = connection.stopEvent.get();
  return calls.wait({&stop, 1}, ms) == WAIT_TIMEOUT;
}

enum class ReadEnd { Read, Failed, Stopped };

// One read, waited for until it ends or the port stops the reader. A read that is stopped and
// does not come back when cancelled is retired with its buffer.
ReadEnd readOnce(Connection& connection, std::unique_ptr<PendingIo>& io, DWORD& got) {
  SerialDeviceCalls& calls = *connection.calls;
  got = 0;
  io->prepare();
  HANDLE device = connection.use();
  if (!device) return ReadEnd::Stopped;  // the port closed the device: nothing is pending
  if (!calls.read(device, io->buffer.data(), kReadChunkSize, &io->overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return ReadEnd::Failed;  // nothing is pending
    // This thread waits for the radio as long as it is silent; only the window's must not.
    const std::array<HANDLE, 2> waits{connection.stopEvent.get(), io->event.get()};
    if (calls.wait(waits, INFINITE) != WAIT_OBJECT_0 + 1) {
      // A handle the port has closed meanwhile has cancelled the read itself.
      device = connection.use();
      if (device) calls.cancel(device, &io->overlapped);
      if (!collectCancelled(calls, *io, Win32SerialPort::kCancelWaitMs))
        connection.retired->keep(std::move(io));
      return ReadEnd::Stopped;
    }
  }
  // The read has ended: its result is in the OVERLAPPED, wherever the handle is now.
  if (calls.result(device, &io->overlapped, &got)) return ReadEnd::Read;
  got = 0;
  const DWORD error = GetLastError();
  if (error == ERROR_IO_INCOMPLETE) {
    // Woken while the driver still holds the read: it must not be read into again.
    device = connection.use();
    if (!device || !cancelAndCollect(calls, device, *io, Win32SerialPort::kCancelWaitMs)) {
      connection.retired->keep(std::move(io));
      announceGone(connection);
      return ReadEnd::Stopped;
    }
    return ReadEnd::Failed;
  }
  return isLineTimeout(error) ? ReadEnd::Read : ReadEnd::Failed;
}

// The reader thread. It owns its share of the connection, so the port may leave it behind when
// it does not stop in time; a read the driver keeps is retired, never waited for without limit.
// A read that fails does not end the reading while the device answers: a line error, a read
// aborted by another program's purge or a driver's hiccup under load would otherwise leave the
// radio's answers unread for as long as writes go out.
void readUntilStopped(Connection& connection) noexcept {
  SerialDeviceCalls& calls = *connection.calls;
  std::unique_ptr<PendingIo> io;
  try {
    io = PendingIo::make(kReadChunkSize);
  } catch (...) {
  }
  if (!io) {
    connection.markGone();  // the next write opens the device again, and a new reader tries
    return;
  }
  DWORD errorPauseMs = 0;  // of the failures in a row so far
  for (;;) {
    DWORD got = 0;
    switch (readOnce(connection, io, got)) {
      case ReadEnd::Stopped:
        return;
      case ReadEnd::Failed: {
        const HANDLE device = connection.use();
        if (!device) return;
        // Clearing the line's errors also lets a driver that stops at a line error read again.
        if (!calls.clearErrors(device)) {
          announceGone(connection);
          return;
        }
        errorPauseMs = nextErrorPause(errorPauseMs);
        if (!pauseUnlessStopped(calls, connection, errorPauseMs)) return;
        continue;
      }
      case ReadEnd::Read:
        break;
    }
    errorPauseMs = 0;
    if (got == 0) {
      if (!pauseUnlessStopped(calls, connection, kEmptyReadPauseMs)) return;
      continue;
    }
    try {
      keepReceived(connection, io->buffer.data(), got);
    } catch (...) {
      // Out of memory: these bytes are lost, the reading goes on.
    }
  }
}

unsigned __stdcall readerThread(void* parameter) noexcept {
  std::unique_ptr<std::shared_ptr<Connection>> connection(
      static_cast<std::shared_ptr<Connection>*>(parameter));
  readUntilStopped(**connection);
  return 0;
}

}  // namespace

UniqueHandle startReader(const std::shared_ptr<Connection>& connection) {
  auto* share = new (std::nothrow) std::shared_ptr<Connection>(connection);
  if (share == nullptr) return {};
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, readerThread, share, 0, nullptr);
  if (thread == 0) {
    delete share;
    return {};
  }
  return UniqueHandle(reinterpret_cast<HANDLE>(thread));
}

}  // namespace kavu::serial_io
