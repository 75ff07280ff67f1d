#include "app/watched_port.h"

#include "transmit/civ_frame.h"

namespace kavu {
namespace {

bool isTransmitCommand(std::span<const std::uint8_t> bytes) {
  return bytes.size() == std::tuple_size_v<CivFrame> && bytes[0] == kCivPreamble &&
         bytes[1] == kCivPreamble && bytes[4] == kCivTransmitCommand &&
         bytes[5] == kCivTransmitStateSubCommand && bytes[7] == kCivEndOfMessage;
}

}  // namespace

bool WatchedPort::setPortOpen(bool open) {
  const bool done = port_.setPortOpen(open);
  if (open && done) {
    lastState_.reset();  // the port may lead to another radio now
    update(true, RadioAnswer::None);
  } else if (open || done) {
    // Closed, or an open that failed and left the port closed.
    update(false, lastAnswer_);
  }
  // A close that failed left the port as it was.
  return done;
}

bool WatchedPort::output(std::span<const std::uint8_t> bytes) {
  const bool written = port_.output(bytes);
  RadioAnswer answer = lastAnswer_;
  if (written && isTransmitCommand(bytes)) answer = noteTransmitCommand(bytes);
  update(written, answer);
  return written;
}

std::optional<std::vector<std::uint8_t>> WatchedPort::input() {
  auto bytes = port_.input();
  if (bytes) {
    if (auto answer = recogniser_.received(*bytes)) update(working_, *answer);
  }
  return bytes;
}

// The answer that stands after this command: an earlier one still holds for the same state.
RadioAnswer WatchedPort::noteTransmitCommand(std::span<const std::uint8_t> frame) {
  const std::uint8_t state = frame[6];
  const bool sameState = lastState_ == state;
  lastState_ = state;
  recogniser_.commandSent(frame[2], frame[3]);
  return sameState ? lastAnswer_ : RadioAnswer::None;
}

void WatchedPort::update(bool working, RadioAnswer answer) {
  const bool changed = working != working_ || answer != lastAnswer_;
  working_ = working;
  lastAnswer_ = answer;
  if (changed && onStatusChange) onStatusChange();
}

}  // namespace kavu
