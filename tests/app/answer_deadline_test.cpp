#include "app/answer_deadline.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

using Action = AnswerDeadline::Action;
constexpr std::int64_t kWithin = 40'000;  // an answer's time at 9600 baud, about

enum class Event { Start, Stop, Fire };

// One step: what happens at `at` (a command's answer due `within`), and what the deadline says.
struct Step {
  Event event;
  std::int64_t at;
  std::int64_t within;
  Action timer;
  std::int64_t delay = 0;
  bool answerDue = false;  // for Fire
};

TEST(AnswerDeadline, ArmsTheTimerOnlyWhenItWouldFireTooLateAndTellsTheDueAnswerOnce) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"one command: armed, due when it fires, the timer killed",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Fire, kWithin, 0, Action::Kill, 0, true}}},
      {"commands in a row arm once; the early firing re-arms for what is left",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Start, 3'000, kWithin, Action::Nothing},
        {Event::Start, 6'000, kWithin, Action::Nothing},
        {Event::Fire, kWithin, 0, Action::Arm, 6'000},
        {Event::Fire, kWithin + 6'000, 0, Action::Kill, 0, true}}},
      {"an answer stops nothing at once; the timer is killed when it fires",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Stop, 500, 0, Action::Nothing},
        {Event::Fire, kWithin, 0, Action::Kill, 0, false}}},
      {"a command after an answer keeps the armed timer",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Stop, 500, 0, Action::Nothing},
        {Event::Start, 3'000, kWithin, Action::Nothing},
        {Event::Fire, kWithin, 0, Action::Arm, 3'000},
        {Event::Fire, kWithin + 3'000, 0, Action::Kill, 0, true}}},
      {"a shorter time than the armed timer's is armed anew",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Start, 1'000, 10'000, Action::Arm, 10'000},
        {Event::Fire, 11'000, 0, Action::Kill, 0, true}}},
      {"a timer a little early counts as on time; more than that re-arms",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Fire, kWithin - AnswerDeadline::kToleranceMicroseconds, 0, Action::Kill, 0, true},
        {Event::Start, 100'000, kWithin, Action::Arm, kWithin},
        {Event::Fire, 100'000 + kWithin - 5'000, 0, Action::Arm, 5'000}}},
      {"a late timer still tells the answer due, once",
       {{Event::Start, 0, kWithin, Action::Arm, kWithin},
        {Event::Fire, 10 * kWithin, 0, Action::Kill, 0, true},
        {Event::Start, 11 * kWithin, kWithin, Action::Arm, kWithin}}},
      {"a deadline of no time is due at the first firing",
       {{Event::Start, 0, 0, Action::Arm, 0}, {Event::Fire, 10'000, 0, Action::Kill, 0, true}}},
  };
  for (const auto& c : cases) {
    AnswerDeadline deadline;
    for (const Step& step : c.steps) {
      if (step.event == Event::Stop) {
        deadline.stop();
        EXPECT_FALSE(deadline.awaiting()) << c.name << " at " << step.at;
        continue;
      }
      AnswerDeadline::Decision decision;
      if (step.event == Event::Start) {
        decision = deadline.start(step.at, step.within);
      } else {
        const AnswerDeadline::Fired fired = deadline.fired(step.at);
        EXPECT_EQ(fired.answerDue, step.answerDue) << c.name << " at " << step.at;
        decision = fired.timer;
      }
      EXPECT_EQ(decision.action, step.timer) << c.name << " at " << step.at;
      EXPECT_EQ(decision.delayMicroseconds, step.delay) << c.name << " at " << step.at;
      EXPECT_EQ(deadline.timerArmed(),
                decision.action == Action::Arm ||
                    (decision.action == Action::Nothing && step.event != Event::Fire))
          << c.name << " at " << step.at;
    }
  }
}

TEST(AnswerDeadline, AnArmThatFailedIsArmedAgainAtTheNextCommand) {
  AnswerDeadline deadline;
  EXPECT_EQ(deadline.start(0, kWithin).action, Action::Arm);
  deadline.armFailed();
  EXPECT_FALSE(deadline.timerArmed());
  EXPECT_EQ(deadline.start(3'000, kWithin).action, Action::Arm);
}

}  // namespace
}  // namespace kavu
