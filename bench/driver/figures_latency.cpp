// Figures 1, 8 and 10: the host's request to the frame on the wire, on a quiet machine, while the
// radio talks, and with every core busy.

#include "driver/benchmark.h"

#include <algorithm>

#include "driver/cpu_load.h"
#include "driver/plot.h"

namespace kavu::bench {

// Figure 1: the host's send to the frame readable at the radio, kavu and the reference keyers
// taking turns request by request, so that all see the same machine. The full-duty keyer does the
// least of what kavu must do besides (it reads the address and keeps the line drained): it shows
// how much of kavu's time is the price of that work under Wine and how much is kavu's own.
void Benchmark::figureRequestToWire(Subject& kavu, Subject& keyer, Subject& full) {
  progress("1: " + std::to_string(plan_.requests) + " requests each to kavu and the references");
  Timings ours, theirs, fullDuty;
  auto kavuSent = std::chrono::steady_clock::now();
  for (int i = 0; i < plan_.requests; ++i) {
    const bool transmit = i % 2 == 0;
    // A late round does not make the next ones come closer together.
    kavuSent = (std::max)(kavuSent, std::chrono::steady_clock::now());
    (void)timeRequest(kavu, transmit, ours);
    sleepUntil(kavuSent + plan_.spacing / 3);
    (void)timeRequest(keyer, transmit, theirs);
    sleepUntil(kavuSent + 2 * plan_.spacing / 3);
    (void)timeRequest(full, transmit, fullDuty);
    sleepUntil(kavuSent + plan_.spacing);
    kavuSent += plan_.spacing;
  }
  // The median against the full-duty keyer, which does the same required work (the registry read
  // at every request, the drained line); the tail against the bare keyer, Win32's floor under Wine.
  latencyRows("1. request -> frame, against the full-duty keyer", ours, fullDuty, {1.1, {}});
  latencyRows("1. request -> frame, against the bare keyer", ours, theirs, {{}, 1.3});
  if (!plan_.plot.empty()) {
    const std::optional<std::string> failed =
        drawDistributions(plan_.plot, "Host request -> frame on the wire (figure 1)",
                          {{"kavu", ours.toWire},
                           {"full-duty keyer", fullDuty.toWire},
                           {"bare keyer", theirs.toWire}});
    details_.push_back("1. the distributions are drawn in " + plan_.plot +
                       (failed ? " (not drawn: " + *failed + ")" : ""));
  }
  const Summary oursBack = summarize(ours.roundTrip);
  ratioRow("1. host's SendMessage round trip, p50 (us)", oursBack.p50,
           summarize(theirs.roundTrip).p50, "", std::nullopt);
  ratioRow("1. host's SendMessage round trip, against the full-duty keyer, p50 (us)", oursBack.p50,
           summarize(fullDuty.roundTrip).p50, "<= 1.2", 1.2);
}

// Figure 8: a radio with CI-V transceive on talks while the operator tunes it, and echoes and
// answers kavu's frames, as on a real station; against a quiet line in the same run, in blocks of
// requests that take turns.
void Benchmark::figureRadioTalks(Subject& kavu, Subject& full) {
  progress("8: " + std::to_string(plan_.requests) +
           " requests each while the radio talks and on a quiet line");
  Timings talking, quiet, fullQuiet;
  const std::size_t talkedBefore = kavu.end.framesTalked();
  const int block = std::min(kTalkBlock, plan_.requests);
  for (int done = 0; done < plan_.requests; done += block) {
    for (const bool talks : {true, false}) {
      kavu.end.setAnswering(talks);
      kavu.end.setTalking(talks ? kTalkBytesPerSecond : 0);
      std::this_thread::sleep_for(kTalkSettle);
      // Each of kavu's requests is followed by one to the full-duty keyer on its quiet line, in
      // both kinds of block alike: a slowdown that hits both of kavu's halves shows against it.
      auto sent = std::chrono::steady_clock::now();
      for (int i = 0; i < block && done + i < plan_.requests; ++i) {
        sent = (std::max)(sent, std::chrono::steady_clock::now());
        (void)timeRequest(kavu, i % 2 == 0, talks ? talking : quiet);
        sleepUntil(sent + plan_.spacing / 2);
        (void)timeRequest(full, i % 2 == 0, fullQuiet);
        sleepUntil(sent + plan_.spacing);
        sent += plan_.spacing;
      }
    }
  }
  kavu.end.setTalking(0);
  kavu.end.setAnswering(false);
  details_.push_back("8. the radio broadcast " +
                     std::to_string(kavu.end.framesTalked() - talkedBefore) +
                     " frequency and mode frames while it talked, at " +
                     std::to_string(kTalkBytesPerSecond) + " bytes a second");
  const Summary ours = summarize(talking.toWire);
  const Summary theirs = summarize(quiet.toWire);
  details_.push_back("8. radio talks: n=" + std::to_string(ours.count) + " min " +
                     fixed(ours.min, 1) + " max " + fixed(ours.max, 1) +
                     " us; quiet line n=" + std::to_string(theirs.count) + " min " +
                     fixed(theirs.min, 1) + " max " + fixed(theirs.max, 1) + " us");
  ratioRow("8. radio talks: request -> frame, p50 (us)", ours.p50, theirs.p50, "", std::nullopt,
           "quiet ");
  ratioRow("8. radio talks: request -> frame, p99 (us)", ours.p99, theirs.p99, "<= 1.1", 1.1,
           "quiet ");
  const Summary keyerQuiet = summarize(fullQuiet.toWire);
  ratioRow("8. radio talks: request -> frame, against the full-duty keyer, p50 (us)", ours.p50,
           keyerQuiet.p50, "", std::nullopt, "keyer quiet ");
  ratioRow("8. radio talks: request -> frame, against the full-duty keyer, p99 (us)", ours.p99,
           keyerQuiet.p99, "", std::nullopt, "keyer quiet ");
  ratioRow("8. quiet line: request -> frame, against the full-duty keyer, p50 (us)", theirs.p50,
           keyerQuiet.p50, "", std::nullopt, "keyer quiet ");
}

// Figure 10: request -> frame while every core is busy (stress-ng --cpu on all of them, as on a PC
// that decodes several bands at once), kavu and the full-duty keyer taking turns. The keyer's own
// tail moves by milliseconds from one stretch to the next, so the figure is taken in rounds and
// its p99 judged by the median of the rounds' ratios.
void Benchmark::figureUnderLoad(Subject& kavu, Subject& full) {
  const std::string figure = "10. all cores busy: request -> frame, against the full-duty keyer";
  std::optional<CpuLoad> load = CpuLoad::start();
  if (!load) {
    addRow({figure, "", "stress-ng is not installed", "", "<= 1.50", ""}, std::nullopt);
    return;
  }
  progress("10: " + std::to_string(plan_.loadRounds) + " rounds of " +
           std::to_string(plan_.requests) + " requests each with every core busy");
  std::this_thread::sleep_for(kSettleTime);
  Timings ours, theirs;
  struct Round {
    Summary kavu, keyer;
    [[nodiscard]] double ratio() const { return keyer.p99 > 0 ? kavu.p99 / keyer.p99 : 0; }
  };
  std::vector<Round> rounds;
  const std::optional<ProcessorTime> before = machineProcessorTime();
  for (int round = 0; round < plan_.loadRounds; ++round) {
    Timings roundOurs, roundTheirs;
    auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < plan_.requests; ++i) {
      const bool transmit = i % 2 == 0;
      sent = (std::max)(sent, std::chrono::steady_clock::now());
      (void)timeRequest(kavu, transmit, roundOurs);
      sleepUntil(sent + plan_.spacing / 2);
      (void)timeRequest(full, transmit, roundTheirs);
      sleepUntil(sent + plan_.spacing);
      sent += plan_.spacing;
    }
    rounds.push_back({summarize(roundOurs.toWire), summarize(roundTheirs.toWire)});
    ours.toWire.insert(ours.toWire.end(), roundOurs.toWire.begin(), roundOurs.toWire.end());
    theirs.toWire.insert(theirs.toWire.end(), roundTheirs.toWire.begin(), roundTheirs.toWire.end());
  }
  const std::optional<double> busy = busyShare(before, machineProcessorTime());
  load.reset();
  details_.push_back("10. " + std::to_string(std::thread::hardware_concurrency()) +
                     " stress-ng CPU workers");
  if (busy) {
    details_.push_back("10. the processors were busy " + fixed(100 * *busy, 1) +
                       "% of the figure's time (/proc/stat)" +
                       (*busy < kLoadHeldShare
                            ? ": stress-ng's load did not take hold, the figure shows a machine "
                              "that was not busy"
                            : ""));
  }
  const Summary all = summarize(ours.toWire), allKeyer = summarize(theirs.toWire);
  details_.push_back(figure + ": kavu n=" + std::to_string(all.count) + " min " +
                     fixed(all.min, 1) + " max " + fixed(all.max, 1) +
                     " us; reference n=" + std::to_string(allKeyer.count) + " min " +
                     fixed(allKeyer.min, 1) + " max " + fixed(allKeyer.max, 1) + " us");
  ratioRow(figure + ", p50 (us)", all.p50, allKeyer.p50, "", std::nullopt);
  std::string ratios;
  for (const Round& round : rounds) {
    ratios += (ratios.empty() ? "" : ", ") + fixed(round.ratio(), 2) + " (" +
              microsecondCell(round.kavu.p99) + " / " + microsecondCell(round.keyer.p99) + " us)";
  }
  details_.push_back("10. p99 ratio of each round: " + ratios);
  std::sort(rounds.begin(), rounds.end(),
            [](const Round& a, const Round& b) { return a.ratio() < b.ratio(); });
  const Round& median = rounds[rounds.size() / 2];
  ratioRow(figure + ", p99, median of " + std::to_string(rounds.size()) + " rounds (us)",
           median.kavu.p99, median.keyer.p99, "<= 1.50", 1.5);
}

}  // namespace kavu::bench
