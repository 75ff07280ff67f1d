#include "app/answer_deadline.h"

#include <algorithm>

namespace kavu {

AnswerDeadline::Decision AnswerDeadline::start(std::int64_t now, std::int64_t withinMicroseconds) {
  const std::int64_t within = (std::max)(withinMicroseconds, std::int64_t{0});
  deadline_ = now + within;
  // A timer that fires at or before the new deadline is re-armed then; one that would fire later
  // (a shorter time than the command before had) is armed anew.
  if (armedFor_ && *armedFor_ <= *deadline_) return {Action::Nothing, 0};
  return arm(now, within);
}

void AnswerDeadline::stop() {
  deadline_.reset();
}

AnswerDeadline::Fired AnswerDeadline::fired(std::int64_t now) {
  if (!deadline_) {
    armedFor_.reset();
    return {false, {Action::Kill, 0}};
  }
  const std::int64_t left = *deadline_ - now;
  if (left <= kToleranceMicroseconds) {
    deadline_.reset();
    armedFor_.reset();
    return {true, {Action::Kill, 0}};
  }
  return {false, arm(now, left)};
}

AnswerDeadline::Decision AnswerDeadline::arm(std::int64_t now, std::int64_t delay) {
  armedFor_ = now + delay;
  return {Action::Arm, delay};
}

}  // namespace kavu
