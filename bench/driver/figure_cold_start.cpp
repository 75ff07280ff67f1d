// Figure 6: from the start of the process to its window shown and its port open.

#include "driver/benchmark.h"

#include <algorithm>

#include "driver/radio_end.h"

namespace kavu::bench {

// Figure 6: from the start of the process to its window shown (and, for kavu, its port open),
// kavu and the empty window program taking turns.
void Benchmark::figureColdStart() {
  progress("6: " + std::to_string(plan_.starts) + " starts each");
  std::vector<double> ours, theirs, oursPort;
  for (int i = 0; i < plan_.starts; ++i) {
    {
      // Each start gets a fresh line, so its port number has to be stored before kavu is launched.
      PtyRadio line;
      if (!host_->storeSetting("Com", "ComPort", std::to_string(line.comPort()))) {
        fault("6: the host could not store the port");
      }
      // The watch must exist before the process does, or a quick opening of the port could pass
      // unseen.
      LineSpeedWatch portOpen(line);
      const Nanoseconds start = driverNow();
      auto kavu = std::make_unique<WineProcess>(program("kavu.exe"), std::vector<std::string>{},
                                                programOptions());
      const std::optional<std::int64_t> shown = host_->shown("kavu", kWindowTime);
      const std::optional<Nanoseconds> opened = portOpen.changedAt(10s);
      if (shown && opened) {
        // Ready means both have happened, so the later one counts: window after 400 ms and port
        // after 450 ms give 450. Only the window's time is a counter reading that needs
        // converting.
        const Nanoseconds ready = std::max(clock_->fromCounter(*shown), *opened);
        ours.push_back(milliseconds(ready - start));
        oursPort.push_back(milliseconds(*opened - start));
      } else {
        fault(std::string("6: kavu's ") + (shown ? "port did not open" : "window did not come"));
      }
      // kavu has to end while its line still exists, and before the empty window takes its turn on
      // the same display.
      stopProgram(kavu, "kavu");
    }
    // The clock is read before the process is created, as for kavu, so both figures include the
    // cost of launching.
    const Nanoseconds start = driverNow();
    auto window = std::make_unique<WineProcess>(program("kavu-bench-window.exe"),
                                                std::vector<std::string>{}, programOptions());
    const std::optional<std::int64_t> shown = host_->shown("window", kWindowTime);
    if (shown) {
      theirs.push_back(milliseconds(clock_->fromCounter(*shown) - start));
    } else {
      fault("6: the empty window did not come");
    }
    stopProgram(window, "window");
  }
  const Summary mine = summarize(ours);
  const Summary other = summarize(theirs);
  // Without samples on both sides there is no ratio, so the row is left out and no goal is
  // counted.
  if (mine.count == 0 || other.count == 0) return;
  details_.push_back("6. kavu's port open after p50 " + fixed(summarize(oursPort).p50, 1) +
                     " ms; starts: kavu min " + fixed(mine.min, 1) + " max " + fixed(mine.max, 1) +
                     " ms, empty window min " + fixed(other.min, 1) + " max " +
                     fixed(other.max, 1) + " ms");
  // The medians are compared unrounded: 500 ms against 400 ms is 1.25 and meets the goal.
  addRow({"6. cold start to window shown and port open, p50 (ms)", fixed(mine.p50, 1),
          fixed(other.p50, 1), fixed(mine.p50 / other.p50, 2), "<= 1.3", ""},
         mine.p50 / other.p50 <= 1.3);
}

}  // namespace kavu::bench
