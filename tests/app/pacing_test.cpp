/*
 * Steps tables of events through FramePacer and AnswerDeadline and checks, step by step, what each
 * one tells its caller to do with a timer. Neither class is handed a clock or a timer here: the
 * test passes the time as a plain number and reports back what the caller did, so no step has to
 * sleep. Order matters within a sequence, because an answer depends on the events before it. A new
 * object is made per sequence, and for the pacer per timer role too, so nothing carries over
 * between rows.
 */
#include "app/pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavu {
namespace {

constexpr Microseconds kFrame = FramePacer::kFrameMicroseconds;
constexpr Microseconds kSlack = FramePacer::kTimerSlackMicroseconds;
constexpr auto kEndsTheFrame = FramePacer::TimerRole::EndsTheFrame;
constexpr auto kWaitsForTheNextChange = FramePacer::TimerRole::WaitsForTheNextChange;

enum class FrameEvent {
  Change,           // something changed: the pacer decides
  Updated,          // the caller made the update it was told to (Now), or a change made it
  TimerFires,       // the armed timer fires and the caller updates
  NothingToUpdate,  // the update found the state shown already
};

// One step of a sequence: the event at `at` and, for a change, what the pacer says.
struct FrameStep {
  // Decides which pacer method the loop calls. Change alone leads to a decision; the other three
  // report back that the pending update was made or proved needless.
  FrameEvent event;
  Microseconds at;
  // Compared for Change steps alone, so the rows for the other events leave it and `delay` at
  // their defaults.
  PaceAction action = PaceAction::Nothing;
  // Counted from `at`, not from the last update: with an update at 0 and a change at 100, a timer
  // meant for the end of the frame is armed for kFrame - 100.
  Microseconds delay = 0;
};

const char* nameOf(FramePacer::TimerRole role) {
  return role == kEndsTheFrame ? "the timer ends the frame" : "the timer waits for the next change";
}

// The indicator's repaint has the timer end the frame, the window's icon has it wait for the next
// change. A step Updated after Now stands for the update the caller makes.
TEST(FramePacer, UpdatesAtMostOnceAFrameAndShowsTheLastChange) {
  using enum FrameEvent;
  using enum PaceAction;
  // `roles` lists the timer roles for which the steps must hold. Rows that never arm the timer run
  // with both; rows that do arm it name one, because the delay differs by kSlack between the
  // roles.
  struct Case {
    const char* name;
    std::vector<FramePacer::TimerRole> roles;
    std::vector<FrameStep> steps;
  };
  // In the rows below a frame is counted from the last Updated or TimerFires, not from a fixed
  // grid. In the row that ends the frame, the timer fires late at kFrame + 60, so the next frame
  // ends at 2 * kFrame + 60, and a change at kFrame + 70 waits kFrame - 10. A change exactly one
  // frame after an update already gets Now.
  const std::vector<FramePacer::TimerRole> kBoth = {kEndsTheFrame, kWaitsForTheNextChange};
  const std::vector<Case> cases = {
      {"the first change updates at once", kBoth, {{Change, 5, Now}}},
      {"changes while an update is due ride along",
       kBoth,
       {{Change, 0, Now}, {Change, 10, Nothing}}},
      {"changes a frame apart update at once",
       kBoth,
       {{Change, 0, Now},
        {Updated, 0},
        {Change, kFrame, Now},
        {Updated, kFrame},
        {Change, 3 * kFrame, Now}}},
      {"a clock that went back updates at once",
       kBoth,
       {{Change, 10 * kFrame, Now}, {Updated, 10 * kFrame}, {Change, 5, Now}}},
      {"a change within the frame waits for its end; the ones after it ride along",
       {kEndsTheFrame},
       {{Change, 0, Now},
        {Updated, 0},
        {Change, 100, Arm, kFrame - 100},
        {Change, 200, Nothing},
        {Change, kFrame + 50, Nothing},
        {TimerFires, kFrame + 60},
        {Change, kFrame + 70, Arm, kFrame - 10},
        {TimerFires, 2 * kFrame + 60},
        {Change, 3 * kFrame + 60, Now}}},
      {"a change within the frame waits for the first change after it",
       {kWaitsForTheNextChange},
       {{Change, 0, Now},
        {Updated, 0},
        {Change, 3000, Arm, kFrame + kSlack - 3000},
        {Change, 6000, Nothing},
        {Change, kFrame + 100, Now},
        {Updated, kFrame + 200},
        {Change, kFrame + 3000, Arm, kFrame + kSlack - 2800}}},
      {"without a later change the timer updates",
       {kWaitsForTheNextChange},
       {{Change, 0, Now},
        {Updated, 0},
        {Change, 100, Arm, kFrame + kSlack - 100},
        {TimerFires, kFrame + kSlack},
        {Change, kFrame + kSlack + 10, Arm, kFrame + kSlack - 10}}},
      {"an update that found nothing leaves the frame unused",
       {kWaitsForTheNextChange},
       {{Change, 0, Now},
        {Updated, 0},
        {Change, 100, Arm, kFrame + kSlack - 100},
        {NothingToUpdate, 200},
        {Change, 300, Arm, kFrame + kSlack - 300}}},
  };
  for (const auto& c : cases) {
    for (const FramePacer::TimerRole role : c.roles) {
      // One pacer lives through all steps of a row, since the last update and a pending timer are
      // the state under test.
      FramePacer pacer(role);
      for (const FrameStep& step : c.steps) {
        SCOPED_TRACE(std::string(nameOf(role)) + ", " + c.name + " at " + std::to_string(step.at));
        switch (step.event) {
          case Change: {
            // With the waiting role, a change past the frame's end gets Now even though the timer
            // is still armed: armed at 3000 for kFrame + kSlack, it is overtaken by the change at
            // kFrame + 100. The Updated step at kFrame + 200 then has to clear that timer.
            const PaceDecision decision = pacer.changed(step.at);
            EXPECT_EQ(decision.action, step.action);
            EXPECT_EQ(decision.delay, step.delay);
            // Nothing is left unchecked here, because it has two causes: a timer is already armed,
            // or an earlier Now has not been carried out yet.
            if (decision.action == Arm) {
              EXPECT_TRUE(pacer.timerArmed());
            }
            // Goes on to the next step and so skips the two checks after the switch, which would
            // fail after Now or Arm, when an update is still due.
            continue;
          }
          case TimerFires:
            // Guards the table itself: a firing makes sense only if an earlier step armed the
            // timer and no update has cleared it since.
            EXPECT_TRUE(pacer.timerArmed());
            pacer.updated(step.at);
            break;
          case Updated:
            pacer.updated(step.at);
            break;
          case NothingToUpdate:
            // Takes no time, because the last real update still counts. With an update at 0 and
            // nothing found at 200, the change at 300 waits kFrame + kSlack - 300, measured from 0
            // and not from 200.
            pacer.nothingToUpdate();
            break;
        }
        // Whichever way the update ended, nothing may stay pending, or later changes would ride
        // along with an update that never comes.
        EXPECT_FALSE(pacer.updateDue());
        EXPECT_FALSE(pacer.timerArmed());
      }
    }
  }
}

constexpr Microseconds kWithin = 40'000;  // an answer's time at 9600 baud, about

enum class DeadlineEvent { Start, Stop, Fire };

// One step: what happens at `at` (a command's answer due `within`), and what the deadline says.
struct DeadlineStep {
  DeadlineEvent event;
  Microseconds at;
  // Read for Start alone; Fire and Stop rows put 0 here to reach the fields after it.
  Microseconds within;
  PaceAction timer;
  Microseconds delay = 0;
  bool answerDue = false;  // for Fire
};

// The timer is left running when a deadline moves later, and the firing sorts it out. Starts at 0,
// 3'000 and 6'000 move the deadline to 46'000, but only the first arms. The firing at 40'000 finds
// 6'000 left and re-arms, and the one at 46'000 reports the answer due. Only a deadline before the
// armed firing arms anew: 1'000 + 10'000 = 11'000 comes before 40'000.
TEST(AnswerDeadline, ArmsTheTimerOnlyWhenItWouldFireTooLateAndTellsTheDueAnswerOnce) {
  using enum DeadlineEvent;
  using enum PaceAction;
  struct Case {
    const char* name;
    std::vector<DeadlineStep> steps;
  };
  const std::vector<Case> cases = {
      {"one command: armed, due when it fires, the timer killed",
       {{Start, 0, kWithin, Arm, kWithin}, {Fire, kWithin, 0, Kill, 0, true}}},
      {"commands in a row arm once; the early firing re-arms for what is left",
       {{Start, 0, kWithin, Arm, kWithin},
        {Start, 3'000, kWithin, Nothing},
        {Start, 6'000, kWithin, Nothing},
        {Fire, kWithin, 0, Arm, 6'000},
        {Fire, kWithin + 6'000, 0, Kill, 0, true}}},
      {"an answer stops nothing at once; the timer is killed when it fires",
       {{Start, 0, kWithin, Arm, kWithin},
        {Stop, 500, 0, Nothing},
        {Fire, kWithin, 0, Kill, 0, false}}},
      {"a command after an answer keeps the armed timer",
       {{Start, 0, kWithin, Arm, kWithin},
        {Stop, 500, 0, Nothing},
        {Start, 3'000, kWithin, Nothing},
        {Fire, kWithin, 0, Arm, 3'000},
        {Fire, kWithin + 3'000, 0, Kill, 0, true}}},
      {"a shorter time than the armed timer's is armed anew",
       {{Start, 0, kWithin, Arm, kWithin},
        {Start, 1'000, 10'000, Arm, 10'000},
        {Fire, 11'000, 0, Kill, 0, true}}},
      {"a timer a little early counts as on time; more than that re-arms",
       {{Start, 0, kWithin, Arm, kWithin},
        {Fire, kWithin - AnswerDeadline::kToleranceMicroseconds, 0, Kill, 0, true},
        {Start, 100'000, kWithin, Arm, kWithin},
        {Fire, 100'000 + kWithin - 5'000, 0, Arm, 5'000}}},
      {"a late timer still tells the answer due, once",
       {{Start, 0, kWithin, Arm, kWithin},
        {Fire, 10 * kWithin, 0, Kill, 0, true},
        {Start, 11 * kWithin, kWithin, Arm, kWithin}}},
      {"a deadline of no time is due at the first firing",
       {{Start, 0, 0, Arm, 0}, {Fire, 10'000, 0, Kill, 0, true}}},
  };
  for (const auto& c : cases) {
    AnswerDeadline deadline;
    for (const DeadlineStep& step : c.steps) {
      // Stopping returns no decision: the wait ends but the timer may stay armed, and its firing
      // then asks for Kill with no answer due.
      if (step.event == Stop) {
        deadline.stop();
        EXPECT_FALSE(deadline.awaiting()) << c.name << " at " << step.at;
        continue;
      }
      PaceDecision decision;
      if (step.event == Start) {
        decision = deadline.start(step.at, step.within);
      } else {
        // One firing yields two results, whether the answer is overdue and what to do with the
        // timer, and both are checked.
        const AnswerDeadline::Fired fired = deadline.fired(step.at);
        EXPECT_EQ(fired.answerDue, step.answerDue) << c.name << " at " << step.at;
        decision = fired.timer;
      }
      EXPECT_EQ(decision.action, step.timer) << c.name << " at " << step.at;
      EXPECT_EQ(decision.delay, step.delay) << c.name << " at " << step.at;
      // Nothing from a start means that the timer armed earlier still runs, so it must count as
      // armed. Kill must leave it disarmed, or the next start would rely on a timer that is gone.
      EXPECT_EQ(deadline.timerArmed(),
                decision.action == Arm || (decision.action == Nothing && step.event != Fire))
          << c.name << " at " << step.at;
    }
  }
}

// Without armFailed the second start would get Nothing, as in the row of commands in a row, and no
// firing would ever report the missing answer.
TEST(AnswerDeadline, AnArmThatFailedIsArmedAgainAtTheNextCommand) {
  AnswerDeadline deadline;
  EXPECT_EQ(deadline.start(0, kWithin).action, PaceAction::Arm);
  deadline.armFailed();
  EXPECT_FALSE(deadline.timerArmed());
  EXPECT_EQ(deadline.start(3'000, kWithin).action, PaceAction::Arm);
}

}  // namespace
}  // namespace kavu
