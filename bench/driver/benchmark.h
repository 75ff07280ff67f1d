#pragma once
// The benchmark's run: the programs under test, their radios, the host, and one method per figure
// (the figures live in the figure*.cpp files beside this one; docs/PERFORMANCE.md says what each
// means and how it is taken).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/common_clock.h"
#include "driver/host_program.h"
#include "driver/plan.h"
#include "driver/process_usage.h"
#include "driver/radio_end.h"
#include "driver/rigctld.h"
#include "driver/server_end.h"
#include "driver/stats.h"
#include "driver/table.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using winetest::PtyRadio;
using winetest::WineProcess;

inline constexpr int kSkipped = 77;
inline constexpr std::uint8_t kRadioAddress = 4;
inline constexpr int kClockExchanges = 200;
inline constexpr auto kFrameTime = 5s;
inline constexpr auto kWindowTime = 60s;
inline constexpr auto kFloodTime = 120s;
inline constexpr auto kSettleTime = 200ms;
// Figure 10 shows a busy machine only when stress-ng kept nearly every processor busy.
inline constexpr double kLoadHeldShare = 0.9;
inline constexpr auto kIdleSettleTime = 2s;
// A radio with CI-V transceive on, tuned by hand: at 9600 baud some 900 bytes a second of
// frequency and mode broadcasts.
inline constexpr int kTalkBytesPerSecond = 900;
// Requests in a row while the radio talks, then as many on a quiet line, and so on.
inline constexpr int kTalkBlock = 50;
inline constexpr auto kTalkSettle = 30ms;
// Back-to-back requests are sent in rounds of this many, the programs taking turns.
inline constexpr int kBurstRound = 2500;
inline constexpr int kFloodCostRuns = 3;

inline double microseconds(Nanoseconds ns) {
  return static_cast<double>(ns) / 1000.0;
}

inline double milliseconds(Nanoseconds ns) {
  return static_cast<double>(ns) / 1e6;
}

inline double mebibytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// A program under test with its own radio line. The radio's end starts silent.
struct Subject {
  Subject(std::string name, std::string hostTarget)
      : name(std::move(name)), target(std::move(hostTarget)), end(line, kRadioAddress) {}

  std::string name;
  std::string target;  // how the host names its window
  PtyRadio line;
  RadioEnd end;
  std::unique_ptr<WineProcess> process;
  pid_t pid = -1;             // the Linux process that runs the program itself
  std::size_t framesDue = 0;  // frames that should have arrived so far
};

// Times of requests from the host's send to the frame at the radio, and to the host's return.
struct Timings {
  std::vector<double> toWire;     // us
  std::vector<double> roundTrip;  // us
};

inline void sleepUntil(std::chrono::steady_clock::time_point when) {
  std::this_thread::sleep_until(when);
}

inline std::string microsecondCell(double value) {
  return fixed(value, value < 100 ? 1 : 0);
}

class Benchmark {
 public:
  explicit Benchmark(Plan plan) : plan_(plan) {}

  // 0 when everything ran and every frame arrived.
  int run();

 private:
  WineProcess::Options programOptions() const {
    WineProcess::Options options;
    options.display = display_->name();
    options.loader = loader_;
    return options;
  }
  fs::path program(const std::string& name) const { return winetest::windowsBuildDir() / name; }

  void fault(const std::string& what) {
    std::cerr << "kavu-bench: " << what << '\n';
    faults_.push_back(what);
  }
  void progress(const std::string& what) const { std::cerr << "kavu-bench: " << what << '\n'; }

  [[nodiscard]] bool startKavu(Subject& kavu);
  [[nodiscard]] bool startProgram(Subject& subject, const std::string& exe,
                                  std::vector<std::string> arguments);
  [[nodiscard]] bool waitShown(const std::string& target);
  void stopProgram(std::unique_ptr<WineProcess>& process, const std::string& target);

  [[nodiscard]] bool timeRequest(Subject& subject, bool transmit, Timings& into);
  [[nodiscard]] bool timeRigctldRequest(Rigctld& rig, RadioEnd& end, bool transmit, Timings& into);
  void checkFramesSince(Subject& subject, std::size_t first, int count, std::size_t& inOrder);

  struct LatencyGoals {
    std::optional<double> p50;
    std::optional<double> p99;
  };
  void latencyRows(const std::string& figure, const Timings& kavu, const Timings& reference,
                   LatencyGoals goals);
  void ratioRow(const std::string& figure, double mine, double other, const std::string& goal,
                std::optional<double> atMost, const std::string& referenceNote = "");
  void addRow(Row row, std::optional<bool> met);

  void figureRequestToWire(Subject& kavu, Subject& keyer, Subject& full);
  void figureRadioTalks(Subject& kavu, Subject& full);
  void figureAgainstRigctld(Subject& kavu, Subject& full);
  void figureBurst(Subject& kavu, Subject& keyer, Subject& full);
  void figureIdle(Subject& kavu, Subject& window);
  void figureFlood(Subject& kavu, Subject& full);
  void figureFootprint(Subject& kavu, Subject& window);
  void figureColdStart();
  void figureMemory(Subject& kavu, Subject& full, Subject& window);
  void figureUnderLoad(Subject& kavu, Subject& full);
  void figureThroughServer(Subject& kavu);
  [[nodiscard]] bool timeServerRequest(Subject& kavu, ServerEnd& server, bool transmit,
                                       Timings& into);
  void goalsRow();

  struct Footprint {
    std::optional<std::uint64_t> privateBytes;
    std::optional<long long> windows;
    std::optional<std::uint64_t> anonymousBytes;  // of privateBytes; the rest are file pages
  };
  // moment names the reading ("start", "before", "after") in the copy of the process's smaps
  // that KAVU_BENCH_SMAPS_DIR asks for.
  [[nodiscard]] Footprint footprintOf(const Subject& subject, const std::string& moment);
  std::vector<std::pair<Subject*, Footprint>> afterStart_;

  struct FloodCost {
    Nanoseconds drainTime = 0;
    Usage usage;
    std::uint64_t residentBefore = 0;
    std::uint64_t residentPeak = 0;
  };
  [[nodiscard]] FloodCost floodCost(Subject& subject);
  void floodRequests(Subject& subject, Timings& into);
  [[nodiscard]] bool burstRound(Subject& subject, int count, Nanoseconds& span);

  [[nodiscard]] bool findProcess(Subject& subject, const std::string& exe,
                                 const std::vector<std::string>& arguments);

  Plan plan_;
  std::optional<fs::path> loader_;
  std::optional<winetest::XvfbDisplay> display_;
  std::optional<HostProgram> host_;
  std::optional<CommonClock> clock_;
  std::vector<Row> rows_;
  std::vector<std::string> faults_;
  std::vector<std::string> details_;
  std::string missed_;  // the figures of the rows that missed their goals
};

}  // namespace kavu::bench
