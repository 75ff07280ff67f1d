#pragma once
// What a run of the benchmark measures, and how many of each: from the command line.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kavu::bench {

struct Plan {
  bool smoke = false;
  int requests = 1000;
  int rigRequests = 1000;
  int burst = 10'000;
  int idleSeconds = 60;
  std::size_t floodBytes = 1 << 20;
  int floodRequests = 400;  // each, over as many floods as that takes
  int starts = 20;
  std::chrono::microseconds gap{2000};
  // Figure 1: from one request to the next to the same program (the three take turns).
  std::chrono::microseconds spacing{3000};
  std::string figures = "1,2,3,4,5,6,7,8,9,10,11";
  int memoryRequests = 10'000;
  // Figure 10 is run this many times; its p99 is judged by the median round.
  int loadRounds = 3;
  // Where to draw figure 1's distributions (an SVG, by gnuplot); empty: not drawn.
  std::string plot;

  // `figures` is a list such as "1,3,10"; spaces and other separators count as commas.
  [[nodiscard]] bool takes(int figure) const {
    int number = 0;
    bool inNumber = false;
    for (const char c : figures + ",") {
      if (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        inNumber = true;
      } else {
        if (inNumber && number == figure) return true;
        number = 0;
        inNumber = false;
      }
    }
    return false;
  }
};

// A few of everything, done in well under a minute: what CTest runs.
Plan smokePlan();

// nullopt when the arguments are not the driver's.
std::optional<Plan> parsePlan(int argc, char** argv);

}  // namespace kavu::bench
