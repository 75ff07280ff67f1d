#include "app/repaint_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

using Action = RepaintPacer::Action;
constexpr std::int64_t kFrame = RepaintPacer::kFrameMicroseconds;

// One step of a sequence: a change at `at` (or the timer firing there) and what the pacer says.
struct Step {
  bool timer;
  std::int64_t at;
  Action action;
  std::int64_t delay;
};

TEST(RepaintPacer, PaintsAtMostOnceAFrameAndShowsTheLastChange) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"the first change paints at once", {{false, 5, Action::PaintNow, 0}}},
      {"changes a frame apart paint at once",
       {{false, 0, Action::PaintNow, 0},
        {false, kFrame, Action::PaintNow, 0},
        {false, 3 * kFrame, Action::PaintNow, 0}}},
      {"a change within the frame waits for its end; the ones after it ride along",
       {{false, 0, Action::PaintNow, 0},
        {false, 100, Action::Later, kFrame - 100},
        {false, 200, Action::Nothing, 0},
        {false, kFrame + 50, Action::Nothing, 0},
        {true, kFrame + 60, Action::Nothing, 0},
        {false, kFrame + 70, Action::Later, kFrame - 10},
        {true, 2 * kFrame + 60, Action::Nothing, 0},
        {false, 3 * kFrame + 60, Action::PaintNow, 0}}},
      {"a clock that went back paints at once",
       {{false, 10 * kFrame, Action::PaintNow, 0}, {false, 5, Action::PaintNow, 0}}},
  };
  for (const auto& c : cases) {
    RepaintPacer pacer;
    for (const Step& step : c.steps) {
      if (step.timer) {
        EXPECT_TRUE(pacer.waiting()) << c.name << " at " << step.at;
        pacer.timerFired(step.at);
        EXPECT_FALSE(pacer.waiting()) << c.name << " at " << step.at;
        continue;
      }
      const RepaintPacer::Decision decision = pacer.changed(step.at);
      EXPECT_EQ(decision.action, step.action) << c.name << " at " << step.at;
      EXPECT_EQ(decision.delayMicroseconds, step.delay) << c.name << " at " << step.at;
    }
  }
}

}  // namespace
}  // namespace kavu
