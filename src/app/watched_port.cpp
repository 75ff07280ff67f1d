#include "app/watched_port.h"

#include <utility>

namespace kavu {
namespace {

FrameKind frameKind(const TransmitWish& wish) {
  return wish.transmit ? FrameKind::Transmit : FrameKind::Receive;
}

}  // namespace

void WatchedPort::useAnswerTimer(AnswerTimer* timer) {
  if (timer_ && timer != timer_) timer_->stop();
  timer_ = timer;
}

void WatchedPort::answerDue() {
  if (!awaited_) return;  // answered meanwhile, or a late wake-up of a timer already stopped
  abandonAnswer();
  update(working_, RadioAnswer::Missing);
}

void WatchedPort::radioAddressChanged() {
  forgetAnswer();
}

void WatchedPort::deviceGone() {
  if (!working_) return;
  problem_ = PortError::DeviceGone;
  abandonAnswer();
  update(false, lastAnswer_);
}

bool WatchedPort::setCommPort(std::int16_t number) {
  const auto before = port_.commPort();
  const bool done = port_.setCommPort(number);
  if (done && before != number) forgetAnswer();
  return done;
}

void WatchedPort::abandonAnswer() {
  if (!awaited_) return;
  awaitAnswer(false);
  if (frames_) frames_->frameAnswered(RadioAnswer::Missing);
  if (onAnswer) onAnswer(answeredFrame_, RadioAnswer::Missing);
}

void WatchedPort::forgetAnswer() {
  lastTransmit_.reset();
  abandonAnswer();
  update(working_, RadioAnswer::None);
}

bool WatchedPort::setSettings(std::string_view settings) {
  const bool done = port_.setSettings(settings);
  if (done) {
    if (auto parsed = parseLineSettings(settings)) line_ = *parsed;
  }
  return done;
}

bool WatchedPort::setPortOpen(bool open) {
  const bool done = port_.setPortOpen(open);
  if (open && done) {
    lastTransmit_.reset();  // the port may lead to another radio now
    openProblem_ = PortError::None;
    abandonAnswer();
    update(true, RadioAnswer::None);
  } else if (open || done) {
    // Closed, or an open that failed and left the port closed: no answer can come now.
    if (open) openProblem_ = port_.lastError();
    problem_ = open ? openProblem_ : PortError::NotOpen;
    abandonAnswer();
    update(false, lastAnswer_);
  }
  // A close that failed left the port as it was.
  return done;
}

bool WatchedPort::output(std::span<const std::uint8_t> bytes) {
  const bool written = port_.output(bytes);
  noteWrite(written, lastAnswer_);
  return written;
}

bool WatchedPort::outputCommand(const TransmitWish& wish, const CivFrame& frame) {
  const bool written = port_.output(frame);
  ++framesTried_;
  lastFrame_ = {frameKind(wish), written, wish.target.radio};
  const RadioAnswer answer = written ? noteTransmitCommand(wish) : lastAnswer_;
  if (frames_) frames_->frameTried(lastFrame_, written && awaited_);
  noteWrite(written, answer);
  return written;
}

void WatchedPort::noteWrite(bool written, RadioAnswer answer) {
  if (!written) {
    const PortError why = port_.lastError();
    problem_ = why == PortError::NotOpen && openProblem_ != PortError::None ? openProblem_ : why;
  }
  update(written, answer);
}

std::optional<std::vector<std::uint8_t>> WatchedPort::input() {
  auto bytes = port_.input();
  if (bytes) {
    if (auto answer = recogniser_.received(*bytes)) {
      const bool wasAwaited = awaited_;
      awaitAnswer(false);
      if (wasAwaited && frames_) frames_->frameAnswered(*answer);
      update(working_, *answer);
      if (onAnswer) onAnswer(answeredFrame_, *answer);
    }
  }
  return bytes;
}

// The answer that stands after this command: an earlier OK or NG still holds for the same state
// to the same radio until the new answer comes; a missing answer is forgotten with every command.
RadioAnswer WatchedPort::noteTransmitCommand(const TransmitWish& wish) {
  const std::uint8_t radio = wish.target.radio;
  const bool sameCommand = lastTransmit_ == wish.transmit && lastRadio_ == radio;
  lastTransmit_ = wish.transmit;
  lastRadio_ = radio;
  recogniser_.commandSent(radio, wish.target.controller);
  answeredFrame_ = {frameKind(wish), true, radio};
  awaitAnswer(radio != kCivBroadcastAddress);
  return sameCommand && lastAnswer_ != RadioAnswer::Missing ? lastAnswer_ : RadioAnswer::None;
}

void WatchedPort::awaitAnswer(bool awaited) {
  const bool was = std::exchange(awaited_, awaited);
  if (!timer_) return;
  if (awaited) {
    timer_->start(answerDueMs());
  } else if (was) {
    timer_->stop();
  }
}

void WatchedPort::update(bool working, RadioAnswer answer) {
  const bool changed = working != working_ || answer != lastAnswer_;
  working_ = working;
  lastAnswer_ = answer;
  if (changed && onStatusChange) onStatusChange();
}

}  // namespace kavu
