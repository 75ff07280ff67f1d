#include <process.h>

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

// The reader thread. It owns its share of the connection, so the port may leave it behind when
// it does not stop in time; a read the driver keeps is retired, never waited for without limit.
void readUntilStopped(Connection& connection) noexcept {
  SerialDeviceCalls& calls = *connection.calls;
  std::unique_ptr<PendingIo> io;
  try {
    io = PendingIo::make(kReadChunkSize);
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
        if (!collectCancelled(calls, *io, Win32SerialPort::kCancelWaitMs))
          connection.retired->keep(std::move(io));
        return;
      }
    }
    // The read has ended: its result is in the OVERLAPPED, wherever the handle is now.
    DWORD got = 0;
    if (!calls.result(device, &io->overlapped, &got)) {
      // Anything but a time-out means the device is gone; the next write finds out and reopens.
      if (!isLineTimeout(GetLastError())) return;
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
