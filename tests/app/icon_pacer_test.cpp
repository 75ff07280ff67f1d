#include "app/icon_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

using Action = IconPacer::Action;
constexpr std::int64_t kFrame = IconPacer::kFrameMicroseconds;
constexpr std::int64_t kSlack = IconPacer::kTimerSlackMicroseconds;

// One step of a sequence: a change at `at` and what the pacer says, or the icon applied there.
struct Step {
  bool apply;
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
      {"the first change applies at once", {{false, 5, Action::ApplyNow, 0}}},
      {"changes while an apply is due ride along",
       {{false, 0, Action::ApplyNow, 0}, {false, 10, Action::Nothing, 0}}},
      {"changes a frame apart apply at once",
       {{false, 0, Action::ApplyNow, 0},
        {true, 0, Action::Nothing, 0},
        {false, kFrame, Action::ApplyNow, 0},
        {true, kFrame, Action::Nothing, 0},
        {false, 3 * kFrame, Action::ApplyNow, 0}}},
      {"a change within the frame waits for the first change after it",
       {{false, 0, Action::ApplyNow, 0},
        {true, 0, Action::Nothing, 0},
        {false, 3000, Action::SetTimer, kFrame + kSlack - 3000},
        {false, 6000, Action::Nothing, 0},
        {false, kFrame + 100, Action::ApplyNow, 0},
        {true, kFrame + 200, Action::Nothing, 0},
        {false, kFrame + 3000, Action::SetTimer, kFrame + kSlack - 2800}}},
      {"without a later change the timer applies",
       {{false, 0, Action::ApplyNow, 0},
        {true, 0, Action::Nothing, 0},
        {false, 100, Action::SetTimer, kFrame + kSlack - 100},
        {true, kFrame + kSlack, Action::Nothing, 0},
        {false, kFrame + kSlack + 10, Action::SetTimer, kFrame + kSlack - 10}}},
      {"a clock that went back applies at once",
       {{false, 10 * kFrame, Action::ApplyNow, 0},
        {true, 10 * kFrame, Action::Nothing, 0},
        {false, 5, Action::ApplyNow, 0}}},
  };
  for (const auto& c : cases) {
    IconPacer pacer;
    for (const Step& step : c.steps) {
      if (step.apply) {
        pacer.applied(step.at);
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
