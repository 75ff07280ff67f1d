// Figures 3 and 5: back-to-back requests, and a radio that floods the line.

#include "driver/benchmark.h"

#include <algorithm>

#include "driver/process_usage.h"

namespace kavu::bench {

// Matches the frames that arrived from index `first` on against the transmit on/off sequence of a
// burst and leaves the length of the matching prefix in `inOrder`. A mismatch is recorded as a
// fault, not thrown, so the caller decides what the round is worth.
void Benchmark::checkFramesSince(Subject& subject, std::size_t first, int count,
                                 std::size_t& inOrder) {
  const std::vector<Arrival> frames = subject.end.framesFrom(first);
  inOrder = 0;
  // The size test must come before the index. The bound on `count` keeps surplus frames out of
  // `inOrder`. With a count of 4 and the fourth frame wrong, `inOrder` stops at 3, and later
  // frames are not looked at.
  while (inOrder < frames.size() && inOrder < static_cast<std::size_t>(count) &&
         frames[inOrder].bytes == transmitFrame(kRadioAddress, inOrder % 2 == 0)) {
    ++inOrder;
  }
  // The second test catches the surplus: all `count` frames may match and still be followed by
  // more.
  if (inOrder != static_cast<std::size_t>(count) || frames.size() != inOrder) {
    fault(subject.name + ": burst of " + std::to_string(count) + " brought " +
          std::to_string(frames.size()) + " frames, the first " + std::to_string(inOrder) +
          " in order");
  }
  // Moves on by what arrived, not by what was asked for, so that a lost or extra frame does not
  // shift the comparison of the next round. From 100, a burst of 50 that brought 49 frames leaves
  // 149.
  subject.framesDue = first + frames.size();
}

// One round of back-to-back requests: every frame must arrive, in order; `span` is from the first
// send to the last frame.
bool Benchmark::burstRound(Subject& subject, int count, Nanoseconds& span) {
  const std::size_t first = subject.framesDue;
  const std::optional<SendTimes> times = host_->burst(subject.target, count);
  // Indexes count from 0 over the whole run: with `first` at 200 and a count of 100, the last
  // frame due is 299. `count` must be at least 1.
  const std::optional<Arrival> last =
      subject.end.waitForFrame(first + static_cast<std::size_t>(count) - 1, 60s);
  std::this_thread::sleep_for(kSettleTime);  // so that a frame too many shows
  std::size_t inOrder = 0;
  // Runs before the failure test below, so that `framesDue` is brought up to date even after a
  // burst that did not finish.
  checkFramesSince(subject, first, count, inOrder);
  if (!times || !last) {
    fault(subject.name + ": the burst did not finish");
    return false;
  }
  // The host's counter reading is converted to the driver's clock first, since the arrival time is
  // on that clock. On failure `span` keeps the caller's value.
  span = last->at - clock_->fromCounter(times->before);
  return inOrder == static_cast<std::size_t>(count);
}

// Figure 3: back-to-back requests in rounds, kavu and the two reference keyers taking turns.
void Benchmark::figureBurst(Subject& kavu, Subject& keyer, Subject& full) {
  progress("3: bursts of " + std::to_string(plan_.burst) + " requests");
  struct Result {
    int sent = 0;
    int inOrder = 0;
    Nanoseconds span = 0;
    [[nodiscard]] double perSecond() const {
      // 1,000 requests over 500,000,000 ns give 2,000 a second; a span of zero gives 0, which
      // perSecondRow takes as no rate.
      return span > 0 ? sent / (static_cast<double>(span) / 1e9) : 0;
    }
  };
  Result ours, theirs, fullDuty;
  for (int done = 0; done < plan_.burst;) {
    // The last round takes the remainder: 250 requests in rounds of 100 would go as 100, 100 and
    // 50.
    const int count = std::min(kBurstRound, plan_.burst - done);
    for (auto [subject, result] :
         {std::pair{&kavu, &ours}, std::pair{&keyer, &theirs}, std::pair{&full, &fullDuty}}) {
      Nanoseconds span = 0;
      // A round counts whole or not at all: one frame out of order forfeits all `count` of it.
      if (burstRound(*subject, count, span)) result->inOrder += count;
      result->sent += count;
      result->span += span;
    }
    done += count;
  }
  const std::string due = "/" + std::to_string(plan_.burst);
  addRow({"3. burst: frames arrived in order", std::to_string(ours.inOrder) + due,
          std::to_string(theirs.inOrder) + due, "", "all", ""},
         ours.inOrder == plan_.burst);
  auto perSecondRow = [&](const std::string& figure, const Result& other, const std::string& goal,
                          std::optional<double> atLeast) {
    // More is better here, so the limit is a lower bound: 900 against 1,000 a second is 0.90 and
    // passes 0.8. Without a rate on either side the ratio is 0 and no verdict is given.
    const double ratio = other.perSecond() > 0 ? ours.perSecond() / other.perSecond() : 0;
    addRow({figure, fixed(ours.perSecond(), 0), fixed(other.perSecond(), 0),
            ratio > 0 ? fixed(ratio, 2) : "-", goal, ""},
           ratio > 0 && atLeast ? std::optional<bool>(ratio >= *atLeast) : std::nullopt);
  };
  perSecondRow("3. burst: frames per second", theirs, "", std::nullopt);
  perSecondRow("3. burst: frames per second, against the full-duty keyer", fullDuty, ">= 0.8", 0.8);
}

// One flood without requests, for its cost.
Benchmark::FloodCost Benchmark::floodCost(Subject& subject) {
  FloodCost cost;
  const pid_t pid = subject.pid;
  const std::optional<Usage> before = usageOf(pid);
  cost.residentBefore = residentBytes(pid).value_or(0);
  cost.residentPeak = cost.residentBefore;
  const Nanoseconds start = driverNow();
  {
    NoiseFlood noise(subject.line, plan_.floodBytes, 1);
    // Bounds the wait, so that a program that stops reading cannot hang the run.
    const auto deadline = std::chrono::steady_clock::now() + kFloodTime;
    while (!noise.drainedBy(subject.line) && std::chrono::steady_clock::now() < deadline) {
      // The peak is sampled about every millisecond; a shorter spike between two samples goes
      // unseen.
      cost.residentPeak = std::max(cost.residentPeak, residentBytes(pid).value_or(0));
      std::this_thread::sleep_for(1ms);
    }
    // Taken before the settling pause, which would otherwise count as draining. After a timeout it
    // holds the time waited.
    cost.drainTime = driverNow() - start;
    if (!noise.drainedBy(subject.line) || noise.failed()) {
      fault(subject.name + " did not drain the flood");
    }
  }
  // Work the program still does once the line is empty belongs to the flood's cost, so usage and
  // memory are read again after this pause.
  std::this_thread::sleep_for(kSettleTime);
  const std::optional<Usage> after = usageOf(pid);
  cost.residentPeak = std::max(cost.residentPeak, residentBytes(pid).value_or(0));
  if (before && after) cost.usage = *after - *before;
  return cost;
}

// One flood with host requests going on until it is drained.
void Benchmark::floodRequests(Subject& subject, Timings& into) {
  NoiseFlood noise(subject.line, plan_.floodBytes, 2);
  const auto deadline = std::chrono::steady_clock::now() + kFloodTime;
  // The number of requests depends on how long the flood lasts. On and off alternate by the
  // timings already in `into`, so the alternation carries over from one flood to the next.
  while (!noise.drainedBy(subject.line) && std::chrono::steady_clock::now() < deadline) {
    (void)timeRequest(subject, into.toWire.size() % 2 == 0, into);
    std::this_thread::sleep_for(plan_.gap);
  }
}

// Figure 5: the radio floods the line with noise; kavu against the full-duty keyer, which drains,
// flood by flood in turns: a few for the cost, then as many with requests as it takes to have
// enough of them for a 99th percentile.
void Benchmark::figureFlood(Subject& kavu, Subject& full) {
  progress("5: floods of " + std::to_string(plan_.floodBytes) + " bytes");
  std::vector<FloodCost> ours, theirs;
  for (int i = 0; i < kFloodCostRuns; ++i) {
    ours.push_back(floodCost(kavu));
    theirs.push_back(floodCost(full));
  }
  Timings oursRequests, theirsRequests;
  int floods = 0;
  const auto enough = static_cast<std::size_t>(plan_.floodRequests);
  // Both programs must have enough timings, and both get the same number of floods. The cap ends
  // the loop if floods yield too few: for 200 wanted timings, at most 2,000 floods each.
  while ((oursRequests.toWire.size() < enough || theirsRequests.toWire.size() < enough) &&
         floods < 10 * plan_.floodRequests) {
    floodRequests(kavu, oursRequests);
    floodRequests(full, theirsRequests);
    ++floods;
  }
  // Each measure gets its own median, so the CPU time and the drain time shown may come from
  // different floods.
  auto median = [](const std::vector<FloodCost>& costs, auto field) {
    std::vector<double> values;
    for (const FloodCost& cost : costs) values.push_back(static_cast<double>(field(cost)));
    return summarize(values).p50;
  };
  auto cpu = [](const FloodCost& cost) { return cost.usage.cpu; };
  auto drain = [](const FloodCost& cost) { return cost.drainTime; };
  auto peak = [](const FloodCost& cost) { return cost.residentPeak; };
  // The peak starts at the value before the flood and only rises, so this difference cannot go
  // below zero.
  auto growth = [](const FloodCost& cost) { return cost.residentPeak - cost.residentBefore; };
  const std::string amount = fixed(mebibytes(plan_.floodBytes), 2) + " MiB";
  auto ratio = [](double a, double b) { return b > 0 ? fixed(a / b, 2) : std::string("-"); };
  const double oursCpu = median(ours, cpu), theirsCpu = median(theirs, cpu);
  addRow({"5. flood: CPU time to drain " + amount + ", median of " +
              std::to_string(kFloodCostRuns) + " (ms)",
          fixed(oursCpu / 1e6, 1), fixed(theirsCpu / 1e6, 1), ratio(oursCpu, theirsCpu), "", ""},
         std::nullopt);
  const double oursDrain = median(ours, drain), theirsDrain = median(theirs, drain);
  addRow({"5. flood: time until drained (ms)", fixed(oursDrain / 1e6, 1),
          fixed(theirsDrain / 1e6, 1), ratio(oursDrain, theirsDrain), "", ""},
         std::nullopt);
  auto memory = [&](const std::vector<FloodCost>& costs) {
    return fixed(mebibytes(static_cast<std::uint64_t>(median(costs, peak))), 1) + " (+" +
           fixed(mebibytes(static_cast<std::uint64_t>(median(costs, growth))), 2) + ")";
  };
  addRow({"5. flood: resident memory, peak (+growth) (MiB)", memory(ours), memory(theirs),
          ratio(median(ours, peak), median(theirs, peak)), "", ""},
         std::nullopt);
  const Summary mine = summarize(oursRequests.toWire);
  const Summary other = summarize(theirsRequests.toWire);
  details_.push_back("5. requests during " + std::to_string(floods) + " floods each: kavu " +
                     std::to_string(mine.count) + " (max " + fixed(mine.max, 0) +
                     " us), full-duty keyer " + std::to_string(other.count) + " (max " +
                     fixed(other.max, 0) + " us)");
  ratioRow("5. flood: request -> frame, p50 (us)", mine.p50, other.p50, "", std::nullopt);
  // Only the tail has a limit: 300 us against 200 us is 1.5, within 2.
  ratioRow("5. flood: request -> frame, p99 (us)", mine.p99, other.p99, "<= 2", 2.0);
}

}  // namespace kavu::bench
