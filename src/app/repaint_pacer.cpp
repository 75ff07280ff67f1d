#include "app/repaint_pacer.h"

namespace kavu {

RepaintPacer::Decision RepaintPacer::changed(std::int64_t now) {
  if (waiting_) return {Action::Nothing, 0};
  // A clock that went back (or a first change) counts as a quiet frame.
  const std::int64_t since = lastRepaint_ ? now - *lastRepaint_ : kFrameMicroseconds;
  if (since >= kFrameMicroseconds || since < 0) {
    lastRepaint_ = now;
    return {Action::PaintNow, 0};
  }
  waiting_ = true;
  return {Action::Later, kFrameMicroseconds - since};
}

void RepaintPacer::timerFired(std::int64_t now) {
  waiting_ = false;
  lastRepaint_ = now;
}

}  // namespace kavu
