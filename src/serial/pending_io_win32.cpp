#include "serial/pending_io_win32.h"

namespace kavu::serial_io {

std::unique_ptr<PendingIo> PendingIo::make(std::size_t size) {
  auto io = std::make_unique<PendingIo>();
  io->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!io->event) return nullptr;
  io->buffer.resize(size);
  return io;
}

// WriteFile and ReadFile reset the event themselves; under Wine every ResetEvent is a round trip
// to the server, paid on the way to the radio.
void PendingIo::prepare() {
  overlapped = OVERLAPPED{};
  overlapped.hEvent = event.get();
}

RetiredIo::~RetiredIo() {
  sweep();
  // The driver may still complete these and write into them: they stay allocated.
  for (auto& io : pending_) static_cast<void>(io.release());
}

void RetiredIo::keep(std::unique_ptr<PendingIo> io) {
  std::lock_guard lock(mutex_);
  try {
    pending_.push_back(std::move(io));
  } catch (...) {
    static_cast<void>(io.release());  // no room to keep it: it stays allocated all the same
  }
}

std::size_t RetiredIo::sweep() {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [](const std::unique_ptr<PendingIo>& io) {
    return HasOverlappedIoCompleted(&io->overlapped);
  });
  return pending_.size();
}

bool collectCancelled(SerialDeviceCalls& calls, PendingIo& io, DWORD waitMs) {
  const HANDLE event = io.event.get();
  return calls.wait({&event, 1}, waitMs) == WAIT_OBJECT_0;
}

bool cancelAndCollect(SerialDeviceCalls& calls, HANDLE device, PendingIo& io, DWORD waitMs) {
  calls.cancel(device, &io.overlapped);
  return collectCancelled(calls, io, waitMs);
}

}  // namespace kavu::serial_io
