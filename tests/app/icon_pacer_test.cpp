#include "app/icon_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

using Action = IconPacer::Action;
constexpr std::int64_t kFrame = IconPacer::kFrameMicroseconds;
constexpr std::int64_t kSlack = IconPacer::kTimerSlackMicroseconds;

enum class Event { Change, Applied, NothingToApply };
constexpr Event kChange = Event::Change;
constexpr Event kApplied = Event::Applied;

// One step of a sequence: a change at `at` and what the pacer says, or the apply there.
struct Step {
  Event event;
  std::int64_t at;
  Action action;
  std::int64_t delay;
};

TEST(IconPacer, AppliesAtMostOnceAFrameRightAfterAChange) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"the first change applies at once", {{kChange, 5, Action::ApplyNow, 0}}},
      {"changes while an apply is due ride along",
       {{kChange, 0, Action::ApplyNow, 0}, {kChange, 10, Action::Nothing, 0}}},
      {"changes a frame apart apply at once",
       {{kChange, 0, Action::ApplyNow, 0},
        {kApplied, 0, Action::Nothing, 0},
        {kChange, kFrame, Action::ApplyNow, 0},
        {kApplied, kFrame, Action::Nothing, 0},
        {kChange, 3 * kFrame, Action::ApplyNow, 0}}},
      {"a change within the frame waits for the first change after it",
       {{kChange, 0, Action::ApplyNow, 0},
        {kApplied, 0, Action::Nothing, 0},
        {kChange, 3000, Action::SetTimer, kFrame + kSlack - 3000},
        {kChange, 6000, Action::Nothing, 0},
        {kChange, kFrame + 100, Action::ApplyNow, 0},
        {kApplied, kFrame + 200, Action::Nothing, 0},
        {kChange, kFrame + 3000, Action::SetTimer, kFrame + kSlack - 2800}}},
      {"without a later change the timer applies",
       {{kChange, 0, Action::ApplyNow, 0},
        {kApplied, 0, Action::Nothing, 0},
        {kChange, 100, Action::SetTimer, kFrame + kSlack - 100},
        {kApplied, kFrame + kSlack, Action::Nothing, 0},
        {kChange, kFrame + kSlack + 10, Action::SetTimer, kFrame + kSlack - 10}}},
      {"an apply that found nothing to set leaves the frame unused",
       {{kChange, 0, Action::ApplyNow, 0},
        {kApplied, 0, Action::Nothing, 0},
        {kChange, 100, Action::SetTimer, kFrame + kSlack - 100},
        {Event::NothingToApply, 200, Action::Nothing, 0},
        {kChange, 300, Action::SetTimer, kFrame + kSlack - 300}}},
      {"a clock that went back applies at once",
       {{kChange, 10 * kFrame, Action::ApplyNow, 0},
        {kApplied, 10 * kFrame, Action::Nothing, 0},
        {kChange, 5, Action::ApplyNow, 0}}},
  };
  for (const auto& c : cases) {
    IconPacer pacer;
    for (const Step& step : c.steps) {
      if (step.event != Event::Change) {
        if (step.event == Event::Applied) {
          pacer.applied(step.at);
        } else {
          pacer.nothingToApply();
        }
        EXPECT_FALSE(pacer.applyDue()) << c.name << " at " << step.at;
        EXPECT_FALSE(pacer.timerSet()) << c.name << " at " << step.at;
        continue;
      }
      const IconPacer::Decision decision = pacer.changed(step.at);
      EXPECT_EQ(decision.action, step.action) << c.name << " at " << step.at;
      EXPECT_EQ(decision.delayMicroseconds, step.delay) << c.name << " at " << step.at;
    }
  }
}

}  // namespace
}  // namespace kavu
