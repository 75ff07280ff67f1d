#pragma once
// Keeps the timer that tells when a radio's answer is due, with as few calls to the system as the
// deadline allows. Every command moves the deadline, and a host keys the radio many times a second;
// setting a timer anew at each command would cost the window's thread a call to the system inside
// every host request (a wineserver round trip under Wine). So a timer that will fire before the
// deadline is left as it is, and re-armed for what is left when it fires early; an answer that
// comes stops nothing at once: the timer, should it fire, finds no deadline and is killed then.
// Once nothing is awaited, the timer fires at most once more and no timer is left running.
// Times are in microseconds on any steady clock.

#include <cstdint>
#include <optional>

namespace kavu {

class AnswerDeadline {
 public:
  // A timer that fires this close before the deadline counts as firing on it: system timers are
  // only as exact as the tick, and a re-armed timer waits at least the system's minimum.
  static constexpr std::int64_t kToleranceMicroseconds = 1'000;

  enum class Action {
    Nothing,  // the timer stays as it is
    Arm,      // (re)arm the timer for `delayMicroseconds`; it replaces the one armed before
    Kill,     // kill the timer
  };
  struct Decision {
    Action action = Action::Nothing;
    std::int64_t delayMicroseconds = 0;
  };

  // An answer is due `withinMicroseconds` from `now`; replaces the deadline before.
  [[nodiscard]] Decision start(std::int64_t now, std::int64_t withinMicroseconds);
  // No answer is awaited any more. Costs nothing: the timer is left to fire (or not) on its own.
  void stop();
  // The timer fired at `now`. `answerDue` tells whether the deadline has come; the decision tells
  // what to do with the timer.
  struct Fired {
    bool answerDue = false;
    Decision timer;
  };
  [[nodiscard]] Fired fired(std::int64_t now);
  // The timer could not be armed: nothing is armed.
  void armFailed() { armedFor_.reset(); }

  [[nodiscard]] bool awaiting() const { return deadline_.has_value(); }
  [[nodiscard]] bool timerArmed() const { return armedFor_.has_value(); }

 private:
  Decision arm(std::int64_t now, std::int64_t delay);

  std::optional<std::int64_t> deadline_;
  std::optional<std::int64_t> armedFor_;  // when the armed timer will fire
};

}  // namespace kavu
