#include "app/icon_pacer.h"

namespace kavu {

IconPacer::Decision IconPacer::changed(std::int64_t now) {
  if (applyDue_) return {Action::Nothing, 0};
  // A clock that went back (or a first change) counts as a quiet frame.
  const std::int64_t since = lastApply_ ? now - *lastApply_ : kFrameMicroseconds;
  if (since >= kFrameMicroseconds || since < 0) {
    applyDue_ = true;
    return {Action::ApplyNow, 0};
  }
  if (timerSet_) return {Action::Nothing, 0};
  timerSet_ = true;
  return {Action::SetTimer, kFrameMicroseconds + kTimerSlackMicroseconds - since};
}

void IconPacer::applied(std::int64_t now) {
  lastApply_ = now;
  applyDue_ = false;
  timerSet_ = false;
}

void IconPacer::nothingToApply() {
  applyDue_ = false;
  timerSet_ = false;
}

}  // namespace kavu
