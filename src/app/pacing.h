#pragma once
// When the window's thread calls the window system for what a host's requests change. Under Wine
// each such call (setting a timer, setting the window's icon, a repaint) costs a wineserver round
// trip or more, and a host's request that arrives meanwhile waits for it; a host keys the radio
// many times a second. So each of these calls is made as seldom as what it shows allows, from
// decisions taken here on any steady clock in microseconds:
//
// - `LazyTimer`, the one system timer a paced thing keeps: armed only when the one armed would
//   fire too late, so that a wish the armed timer meets already costs nothing;
// - `FramePacer`, at most one update a display frame on a `LazyTimer` (the indicator's repaint, the
//   window's icon);
// - `AnswerDeadline`, the deadline of a radio's answer on a `LazyTimer`.
//
// The caller follows each `PaceDecision` with the system's calls and tells what it did. (What a
// host's request leaves until its sender has been answered waits in `AfterReply`, hostlink/:
// that deferral needs no clock.)

#include <cstdint>
#include <optional>

namespace kavu {

using Microseconds = std::int64_t;

enum class PaceAction {
  Nothing,  // leave everything as it is: what is due already covers this too
  Now,      // do the paced work now (or once the message being handled is done)
  Arm,      // (re)arm the timer for `delay`; it replaces the one armed before
  Kill,     // kill the timer
};
struct PaceDecision {
  PaceAction action = PaceAction::Nothing;
  Microseconds delay = 0;
};

class LazyTimer {
 public:
  // The timer should fire by `at`: armed anew only when none is armed or the armed one would fire
  // later.
  [[nodiscard]] PaceDecision armBy(Microseconds now, Microseconds at);
  // The timer fired, was killed or could not be armed: none is armed.
  void disarmed() { armedFor_.reset(); }
  [[nodiscard]] bool armed() const { return armedFor_.has_value(); }

 private:
  std::optional<Microseconds> armedFor_;  // when the armed timer will fire
};

// Paces the updates of something that can change far more often than a screen shows it: at most
// one a display frame, showing the latest state. Painting each change of a host's back-to-back
// requests (a fifth of a millisecond under Wine), or setting an icon for each (0.5 to 3 ms a
// size), would keep every next request waiting. The first change after a quiet frame is updated
// at once; the changes that follow within a frame of that update are updated together later, as
// the pacer's `TimerRole` says. A clock that went back counts as a quiet frame.
class FramePacer {
 public:
  static constexpr Microseconds kFrameMicroseconds = 16'667;  // 60 frames a second
  // How long after a frame's end a timer that waits for the next change fires.
  static constexpr Microseconds kTimerSlackMicroseconds = kFrameMicroseconds / 2;

  enum class TimerRole {
    // The timer fires as the frame ends and updates the changes of the frame, and every change
    // that comes before it fires.
    EndsTheFrame,
    // The first change after the frame updates the ones within it: the moment a host is least
    // likely to be waiting is right after a change has been handled. The timer, half a frame
    // after the frame's end, updates them only when no change came by then (the host has gone
    // quiet).
    WaitsForTheNextChange,
  };

  explicit FramePacer(TimerRole role) : role_(role) {}

  // Something may have changed at `now`: Now, Arm (update when the timer fires, unless a Now
  // comes first) or Nothing (an update is due already; it will show this change too).
  [[nodiscard]] PaceDecision changed(Microseconds now);
  // The update was made at `now`, after a Now or from the timer; the caller has stopped any timer
  // it armed.
  void updated(Microseconds now);
  // The update found everything showing the state already: nothing was made, the frame is unused.
  void nothingToUpdate();

  [[nodiscard]] bool updateDue() const { return updateDue_; }
  [[nodiscard]] bool timerArmed() const { return timer_.armed(); }

 private:
  [[nodiscard]] bool quietFrame(Microseconds now) const;
  [[nodiscard]] Microseconds timerAfterFrame() const;

  TimerRole role_;
  std::optional<Microseconds> lastUpdate_;
  bool updateDue_ = false;  // a Now was told and has not been made yet
  LazyTimer timer_;
};

// Keeps the timer that tells when a radio's answer is due. Every command moves the deadline, and
// a host keys the radio many times a second; arming a timer at each command would cost the
// window's thread a call to the system inside every host request. So a timer that will fire
// before the deadline is left as it is, and re-armed for what is left when it fires early; an
// answer that comes stops nothing at once: the timer, should it fire, finds no deadline and is
// killed then. Once nothing is awaited, the timer fires at most once more and none is left
// running.
class AnswerDeadline {
 public:
  // A timer that fires this close before the deadline counts as firing on it: system timers are
  // only as exact as the tick, and a re-armed timer waits at least the system's minimum.
  static constexpr Microseconds kToleranceMicroseconds = 1'000;

  // An answer is due `within` from `now`; replaces the deadline before. Arm or Nothing.
  [[nodiscard]] PaceDecision start(Microseconds now, Microseconds within);
  // No answer is awaited any more. Costs nothing: the timer is left to fire (or not) on its own.
  void stop() { deadline_.reset(); }
  // The timer fired at `now`. `answerDue` tells whether the deadline has come; `timer` (Arm or
  // Kill) what to do with the timer.
  struct Fired {
    bool answerDue = false;
    PaceDecision timer;
  };
  [[nodiscard]] Fired fired(Microseconds now);
  // The timer could not be armed: nothing is armed.
  void armFailed() { timer_.disarmed(); }

  [[nodiscard]] bool awaiting() const { return deadline_.has_value(); }
  [[nodiscard]] bool timerArmed() const { return timer_.armed(); }

 private:
  std::optional<Microseconds> deadline_;
  LazyTimer timer_;
};

}  // namespace kavu
