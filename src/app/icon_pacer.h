#pragma once
// Paces the window's state icon. Setting a window's icon is slow under Wine (0.5 to 3 ms for each
// of the two sizes, mostly wineserver round trips), and a host's request that arrives meanwhile
// waits for it: the icon must never stand between a request and its frame.
//
// So the icon follows the state at most once a display frame, showing the latest state, and at
// the moment a host is least likely to be waiting: right after a change has been handled. A
// change in a quiet frame is applied at once (once the message being handled is done). Changes
// within a frame of the last apply wait for the first change after that frame, which applies
// them all; should no change come by half a frame later, a timer applies them then, when the host
// has gone quiet. Times are in microseconds on any steady clock.

#include <cstdint>
#include <optional>

namespace kavu {

class IconPacer {
 public:
  static constexpr std::int64_t kFrameMicroseconds = 16'667;  // 60 frames a second
  // How long after a frame's end the timer waits for a change to apply the pending ones.
  static constexpr std::int64_t kTimerSlackMicroseconds = kFrameMicroseconds / 2;

  enum class Action {
    ApplyNow,  // apply once the message being handled is done
    SetTimer,  // apply when a timer of `delayMicroseconds` fires, unless a change applies first
    Nothing,   // an apply is due already; it will show this change too
  };
  struct Decision {
    Action action = Action::Nothing;
    std::int64_t delayMicroseconds = 0;
  };

  // The state may have changed at `now`.
  [[nodiscard]] Decision changed(std::int64_t now);
  // The icon was set at `now` (from ApplyNow or the timer); the caller stops any timer it set.
  void applied(std::int64_t now);
  // The apply found the icon showing the state already: nothing was set, the frame is not used.
  void nothingToApply();

  [[nodiscard]] bool applyDue() const { return applyDue_; }
  [[nodiscard]] bool timerSet() const { return timerSet_; }

 private:
  std::optional<std::int64_t> lastApply_;
  bool applyDue_ = false;
  bool timerSet_ = false;
};

}  // namespace kavu
