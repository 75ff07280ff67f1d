#pragma once
// Paces the repaints of something that can change far more often than a screen shows it: at
// most one a display frame. A host that sends requests back to back changes the indicator
// thousands of times a second; painting each change (a fifth of a millisecond under Wine) would
// keep every next request waiting. The first change after a quiet frame is painted at once; the
// changes that follow within the same frame are painted together when it ends, showing the
// latest state. Times are in microseconds on any steady clock.

#include <cstdint>
#include <optional>

namespace kavu {

class RepaintPacer {
 public:
  static constexpr std::int64_t kFrameMicroseconds = 16'667;  // 60 frames a second

  enum class Action {
    PaintNow,  // invalidate now
    Later,     // invalidate when a timer of `delayMicroseconds` has fired, then call timerFired
    Nothing,   // a repaint is already due; it will show this change too
  };
  struct Decision {
    Action action = Action::Nothing;
    std::int64_t delayMicroseconds = 0;
  };

  // Something changed at `now`.
  [[nodiscard]] Decision changed(std::int64_t now);
  // The timer asked for by Later has fired at `now` (or could not be set): the caller repaints.
  void timerFired(std::int64_t now);
  [[nodiscard]] bool waiting() const { return waiting_; }

 private:
  std::optional<std::int64_t> lastRepaint_;
  bool waiting_ = false;
};

}  // namespace kavu
