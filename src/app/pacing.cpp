#include "app/pacing.h"

#include <algorithm>

namespace kavu {

PaceDecision LazyTimer::armBy(Microseconds now, Microseconds at) {
  if (armedFor_ && *armedFor_ <= at) return {};
  armedFor_ = at;
  return {PaceAction::Arm, at - now};
}

PaceDecision FramePacer::changed(Microseconds now) {
  if (updateDue_) return {};
  // A timer that ends the frame takes every change until it fires, even when it fires late.
  if (role_ == TimerRole::EndsTheFrame && timer_.armed()) return {};
  if (quietFrame(now)) {
    updateDue_ = true;
    return {PaceAction::Now, 0};
  }
  // While a timer is armed the last update stays where it was: the timer asked for is that one.
  return timer_.armBy(now, *lastUpdate_ + kFrameMicroseconds + timerAfterFrame());
}

void FramePacer::updated(Microseconds now) {
  lastUpdate_ = now;
  updateDue_ = false;
  timer_.disarmed();
}

void FramePacer::nothingToUpdate() {
  updateDue_ = false;
  timer_.disarmed();
}

bool FramePacer::quietFrame(Microseconds now) const {
  if (!lastUpdate_) return true;
  const Microseconds since = now - *lastUpdate_;
  return since >= kFrameMicroseconds || since < 0;
}

Microseconds FramePacer::timerAfterFrame() const {
  return role_ == TimerRole::EndsTheFrame ? 0 : kTimerSlackMicroseconds;
}

PaceDecision AnswerDeadline::start(Microseconds now, Microseconds within) {
  deadline_ = now + (std::max)(within, Microseconds{0});
  // A timer that fires at or before the new deadline is re-armed then; one that would fire later
  // (a shorter time than the command before had) is armed anew.
  return timer_.armBy(now, *deadline_);
}

AnswerDeadline::Fired AnswerDeadline::fired(Microseconds now) {
  timer_.disarmed();
  if (!deadline_) return {false, {PaceAction::Kill, 0}};
  const Microseconds left = *deadline_ - now;
  if (left <= kToleranceMicroseconds) {
    deadline_.reset();
    return {true, {PaceAction::Kill, 0}};
  }
  return {false, timer_.armBy(now, *deadline_)};
}

}  // namespace kavu
