// kavu-bench: how fast kavu keys the radio, each figure measured side by side with a reference in
// the same run (docs/PERFORMANCE.md says what each figure means and how it is taken).
//
//   kavu-bench [--short] [--requests N] [--rig-requests N] [--burst N] [--idle-seconds N]
//              [--flood-bytes N] [--flood-requests N] [--starts N] [--gap-us N]
//              [--spacing-us N] [--figures LIST]
//
// It prints the table of figures; --figures 1,3 takes only those (while a cause is hunted). --short
// is the smoke test: a few of everything, done in well under a minute. The exit status tells only
// whether the benchmark ran and every frame arrived where and when it was due (0), whether
// something failed (1), or whether it cannot run here (77: no Windows build, no wine, no Xvfb); it
// never depends on a time.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/common_clock.h"
#include "driver/cpu_load.h"
#include "driver/host_program.h"
#include "driver/process_usage.h"
#include "driver/radio_end.h"
#include "driver/rigctld.h"
#include "driver/server_end.h"
#include "driver/stats.h"
#include "driver/table.h"
#include "driver/wine_loader.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using winetest::PtyRadio;
using winetest::WineProcess;

constexpr int kSkipped = 77;
constexpr std::uint8_t kRadioAddress = 4;
constexpr int kClockExchanges = 200;
constexpr auto kFrameTime = 5s;
constexpr auto kWindowTime = 60s;
constexpr auto kFloodTime = 120s;
constexpr auto kSettleTime = 200ms;
// Figure 10 shows a busy machine only when stress-ng kept nearly every processor busy.
constexpr double kLoadHeldShare = 0.9;
constexpr auto kIdleSettleTime = 2s;
// A radio with CI-V transceive on, tuned by hand: at 9600 baud some 900 bytes a second of
// frequency and mode broadcasts.
constexpr int kTalkBytesPerSecond = 900;
// Requests in a row while the radio talks, then as many on a quiet line, and so on.
constexpr int kTalkBlock = 50;
constexpr auto kTalkSettle = 30ms;
// Back-to-back requests are sent in rounds of this many, the programs taking turns.
constexpr int kBurstRound = 2500;
constexpr int kFloodCostRuns = 3;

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

Plan smokePlan() {
  Plan plan;
  plan.smoke = true;
  plan.requests = 20;
  plan.rigRequests = 6;
  plan.burst = 200;
  plan.idleSeconds = 2;
  plan.floodBytes = 64 * 1024;
  plan.floodRequests = 4;
  plan.starts = 1;
  plan.memoryRequests = 200;
  return plan;
}

std::optional<long long> numberArgument(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

std::optional<Plan> parsePlan(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  Plan plan =
      std::find(words.begin(), words.end(), "--short") != words.end() ? smokePlan() : Plan{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--short") continue;
    if (words[i] == "--figures" && i + 1 < words.size()) {
      plan.figures = std::string(words[++i]);
      continue;
    }
    const std::optional<long long> value =
        i + 1 < words.size() ? numberArgument(words[i + 1]) : std::nullopt;
    if (!value) return std::nullopt;
    const std::string_view name = words[i++];
    if (name == "--requests") {
      plan.requests = static_cast<int>(*value);
    } else if (name == "--rig-requests") {
      plan.rigRequests = static_cast<int>(*value);
    } else if (name == "--burst") {
      plan.burst = static_cast<int>(*value);
    } else if (name == "--idle-seconds") {
      plan.idleSeconds = static_cast<int>(*value);
    } else if (name == "--flood-bytes") {
      plan.floodBytes = static_cast<std::size_t>(*value);
    } else if (name == "--flood-requests") {
      plan.floodRequests = static_cast<int>(*value);
    } else if (name == "--starts") {
      plan.starts = static_cast<int>(*value);
    } else if (name == "--spacing-us") {
      plan.spacing = std::chrono::microseconds(*value);
    } else if (name == "--gap-us") {
      plan.gap = std::chrono::microseconds(*value);
    } else {
      return std::nullopt;
    }
  }
  return plan;
}

double microseconds(Nanoseconds ns) {
  return static_cast<double>(ns) / 1000.0;
}

double milliseconds(Nanoseconds ns) {
  return static_cast<double>(ns) / 1e6;
}

double mebibytes(std::uint64_t bytes) {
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

void sleepUntil(std::chrono::steady_clock::time_point when) {
  std::this_thread::sleep_until(when);
}

std::string microsecondCell(double value) {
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

void Benchmark::addRow(Row row, std::optional<bool> met) {
  if (met) row.verdict = *met ? "met" : "MISSED";
  rows_.push_back(std::move(row));
}

bool Benchmark::waitShown(const std::string& target) {
  if (host_->shown(target, kWindowTime)) return true;
  fault("the window of " + target + " did not come");
  return false;
}

bool Benchmark::findProcess(Subject& subject, const std::string& exe,
                            const std::vector<std::string>& arguments) {
  const std::optional<pid_t> pid =
      programProcess(subject.process->pid(), exe, arguments, winetest::winePrefix());
  if (!pid) {
    fault("the process of " + subject.name + " was not found");
    return false;
  }
  subject.pid = *pid;
  return true;
}

bool Benchmark::startProgram(Subject& subject, const std::string& exe,
                             std::vector<std::string> arguments) {
  subject.process = std::make_unique<WineProcess>(program(exe), arguments, programOptions());
  subject.framesDue = subject.end.frameCount();
  return waitShown(subject.target) && findProcess(subject, exe, arguments);
}

bool Benchmark::startKavu(Subject& kavu) {
  if (!host_->storeSetting("Com", "ComPort", std::to_string(kavu.line.comPort())) ||
      !host_->storeSetting("Icom", "code", std::to_string(kRadioAddress))) {
    fault("the host could not store kavu's settings");
    return false;
  }
  WineProcess::Options options = programOptions();
  // For profiling: Wine's own trace of the long-lived kavu, e.g. "+timestamp,+server".
  if (const char* channels = std::getenv("KAVU_BENCH_KAVU_WINEDEBUG")) {
    options.extraEnvironment.push_back(std::string("WINEDEBUG=") + channels);
    options.log = fs::temp_directory_path() / "kavu-bench-kavu.log";
    details_.push_back("kavu's Wine trace (" + std::string(channels) + ") is in " +
                       options.log.string());
  }
  kavu.process =
      std::make_unique<WineProcess>(program("kavu.exe"), std::vector<std::string>{}, options);
  kavu.framesDue = kavu.end.frameCount();
  return waitShown(kavu.target) && findProcess(kavu, "kavu.exe", {});
}

void Benchmark::stopProgram(std::unique_ptr<WineProcess>& process, const std::string& target) {
  if (!process) return;
  if (!host_->close(target) || !process->waitForExit(15s)) {
    fault(target + " did not end when its window was closed");
  }
  process.reset();
}

// With KAVU_BENCH_SAMPLES=<file>, every timed request is written there as it is measured:
// program, host's send, frame readable, host's return (ns on the driver's clock), so that a
// scheduler trace of the same run can be read request by request.
void recordSample(const std::string& program, Nanoseconds sent, Nanoseconds framed,
                  Nanoseconds returned) {
  static std::ofstream* samples = [] {
    const char* path = std::getenv("KAVU_BENCH_SAMPLES");
    return path != nullptr && *path != '\0' ? new std::ofstream(path) : nullptr;
  }();
  if (samples == nullptr) return;
  *samples << program << ' ' << sent << ' ' << framed << ' ' << returned << '\n';
  samples->flush();
}

bool Benchmark::timeRequest(Subject& subject, bool transmit, Timings& into) {
  const std::optional<SendTimes> times = host_->send(subject.target, 0, transmit ? 1 : 0);
  const std::optional<Arrival> arrival = subject.end.waitForFrame(subject.framesDue, kFrameTime);
  if (!times || !arrival || arrival->bytes != transmitFrame(kRadioAddress, transmit)) {
    fault(subject.name + ": request " + std::to_string(subject.framesDue) +
          (times ? " did not bring its frame" : " was not delivered"));
    subject.framesDue = subject.end.frameCount();
    return false;
  }
  ++subject.framesDue;
  recordSample(subject.name, clock_->fromCounter(times->before), arrival->at,
               clock_->fromCounter(times->after));
  into.toWire.push_back(microseconds(arrival->at - clock_->fromCounter(times->before)));
  into.roundTrip.push_back(
      microseconds(clock_->fromCounter(times->after) - clock_->fromCounter(times->before)));
  return true;
}

bool Benchmark::timeRigctldRequest(Rigctld& rig, RadioEnd& end, bool transmit, Timings& into) {
  const std::size_t first = end.frameCount();
  const Nanoseconds sent = driverNow();
  if (!rig.send(transmit ? "T 1" : "T 0")) {
    fault("rigctld: the connection is gone");
    return false;
  }
  const std::optional<Arrival> arrival =
      end.waitForFrameLike(first, transmitFrame(kRadioAddress, transmit), kFrameTime);
  const std::optional<std::string> reply = rig.readLine(10s);
  const Nanoseconds replied = driverNow();
  if (!arrival || reply != "RPRT 0") {
    fault("rigctld: \"T " + std::string(transmit ? "1" : "0") + "\" " +
          (arrival ? "answered " + reply.value_or("nothing") : "brought no frame"));
    return false;
  }
  into.toWire.push_back(microseconds(arrival->at - sent));
  into.roundTrip.push_back(microseconds(replied - sent));
  return true;
}

void Benchmark::latencyRows(const std::string& figure, const Timings& kavu,
                            const Timings& reference, LatencyGoals goals) {
  const Summary ours = summarize(kavu.toWire);
  const Summary theirs = summarize(reference.toWire);
  details_.push_back(figure + ": kavu n=" + std::to_string(ours.count) + " min " +
                     fixed(ours.min, 1) + " max " + fixed(ours.max, 1) +
                     " us; reference n=" + std::to_string(theirs.count) + " min " +
                     fixed(theirs.min, 1) + " max " + fixed(theirs.max, 1) + " us");
  const bool measured = ours.count > 0 && theirs.count > 0;
  for (const auto& [label, mine, other, limit] :
       {std::tuple{"p50", ours.p50, theirs.p50, goals.p50},
        std::tuple{"p99", ours.p99, theirs.p99, goals.p99}}) {
    const double ratio = measured ? mine / other : 0;
    addRow({figure + ", " + label + " (us)", microsecondCell(mine), microsecondCell(other),
            measured ? fixed(ratio, 2) : "-", limit ? "<= " + fixed(*limit, 2) : "", ""},
           measured && limit ? std::optional<bool>(ratio <= *limit) : std::nullopt);
  }
}

// One figure as a ratio of kavu's to the reference's; with `atMost`, the ratio is the goal.
void Benchmark::ratioRow(const std::string& figure, double mine, double other,
                         const std::string& goal, std::optional<double> atMost,
                         const std::string& referenceNote) {
  const bool measured = mine > 0 && other > 0;
  const double ratio = measured ? mine / other : 0;
  addRow({figure, microsecondCell(mine), referenceNote + microsecondCell(other),
          measured ? fixed(ratio, 2) : "-", goal, ""},
         measured && atMost ? std::optional<bool>(ratio <= *atMost) : std::nullopt);
}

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
  latencyRows("1. request -> frame", ours, theirs, {1.15, 1.3});
  latencyRows("1. request -> frame, against the full-duty keyer", ours, fullDuty, {});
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

// Figure 2: rigctld's "T 1" against kavu's transmit request, all radios echoing and answering FB.
// Between two of kavu's requests the machine goes quiet for several milliseconds, and a request
// that finds it so waits longer for the processor in every program alike; the full-duty keyer,
// whose radio echoes and answers as kavu's does, takes its turn in the same loop, so that the
// tail of kavu's own work at the echo and the answer shows against it.
void Benchmark::figureAgainstRigctld(Subject& kavu, Subject& full) {
  if (!Rigctld::available()) {
    addRow({"2. rigctld \"T 1\" -> frame", "", "rigctld is not installed", "", ">= 5", ""},
           std::nullopt);
    return;
  }
  progress("2: " + std::to_string(plan_.rigRequests) +
           " requests each to kavu, the full-duty keyer and rigctld");
  PtyRadio line;
  RadioEnd end(line, kRadioAddress);
  end.setAnswering(true);
  kavu.end.setAnswering(true);
  full.end.setAnswering(true);
  const fs::path device =
      winetest::winePrefix() / "kavu-ports" / ("com" + std::to_string(line.comPort()));
  try {
    Rigctld rig(device, kRadioAddress, fs::temp_directory_path() / "kavu-bench-rigctld.log");
    Timings oursOn, oursOff, fullOn, fullOff, rigOn, rigOff;
    for (int i = 0; i < plan_.rigRequests; ++i) {
      const bool transmit = i % 2 == 0;
      // The request right after rigctld's meets what rigctld still does after its answer: kavu
      // and the keyer take that place in turn, each for transmit and receive requests alike.
      const bool kavuFirst = (i / 2) % 2 == 0;
      for (const bool kavusTurn : {kavuFirst, !kavuFirst}) {
        if (kavusTurn) {
          (void)timeRequest(kavu, transmit, transmit ? oursOn : oursOff);
        } else {
          (void)timeRequest(full, transmit, transmit ? fullOn : fullOff);
        }
        std::this_thread::sleep_for(plan_.gap);
      }
      (void)timeRigctldRequest(rig, end, transmit, transmit ? rigOn : rigOff);
      std::this_thread::sleep_for(plan_.gap);
    }
    const Summary ours = summarize(oursOn.toWire);
    const Summary keyer = summarize(fullOn.toWire);
    const Summary theirs = summarize(rigOn.toWire);
    const Summary oursOffSummary = summarize(oursOff.toWire);
    const Summary theirsOff = summarize(rigOff.toWire);
    const Summary theirsBack = summarize(rigOn.roundTrip);
    details_.push_back("2. rigctld \"T 1\" -> \"RPRT 0\" p50 " + fixed(theirsBack.p50, 0) +
                       " us; \"T 0\" -> frame p50 " + fixed(theirsOff.p50, 0) +
                       " us, kavu off p50 " + fixed(oursOffSummary.p50, 1) +
                       " us; full-duty keyer on p50 " + fixed(keyer.p50, 1) + " p99 " +
                       fixed(keyer.p99, 1) + " us, off p50 " +
                       fixed(summarize(fullOff.toWire).p50, 1) + " us");
    if (ours.count > 0 && theirs.count > 0) {
      const std::string echoing = "2. transmit request -> frame, radio echoing, ";
      addRow({echoing + "p50 (us)", microsecondCell(ours.p50),
              "rigctld " + microsecondCell(theirs.p50),
              fixed(theirs.p50 / ours.p50, 2) + " (rigctld/kavu)", ">= 5", ""},
             theirs.p50 / ours.p50 >= 5);
      // The tails are the quiet machine's wake-ups as much as the programs' (see Method): against
      // rigctld the p99 is shown, and judged against the full-duty keyer.
      addRow({echoing + "p99 (us)", microsecondCell(ours.p99),
              "rigctld " + microsecondCell(theirs.p99),
              fixed(theirs.p99 / ours.p99, 2) + " (rigctld/kavu)", "", ""},
             std::nullopt);
    }
    // Against the keyer both kinds of request count: twice the samples for the tail.
    auto both = [](const Timings& on, const Timings& off) {
      auto all = on.toWire;
      all.insert(all.end(), off.toWire.begin(), off.toWire.end());
      return summarize(all);
    };
    const Summary oursBoth = both(oursOn, oursOff);
    const Summary keyerBoth = both(fullOn, fullOff);
    const std::string againstKeyer =
        "2. request -> frame, radio echoing, against the full-duty keyer, ";
    ratioRow(againstKeyer + "p50 (us)", oursBoth.p50, keyerBoth.p50, "", std::nullopt, "keyer ");
    ratioRow(againstKeyer + "p99 (us)", oursBoth.p99, keyerBoth.p99, "<= 1.3", 1.3, "keyer ");
  } catch (const std::runtime_error& error) {
    fault(error.what());
  }
  kavu.end.setAnswering(false);
  full.end.setAnswering(false);
}

bool Benchmark::timeServerRequest(Subject& kavu, ServerEnd& server, bool transmit, Timings& into) {
  const std::size_t index = server.commandCount();
  const std::optional<SendTimes> times = host_->send(kavu.target, 0, transmit ? 1 : 0);
  const std::optional<Command> command = server.waitForCommand(index, kFrameTime);
  if (!times || !command || command->transmit != transmit) {
    fault("kavu through the rig server: request " + std::to_string(index) +
          (times ? " did not bring its command" : " was not delivered"));
    return false;
  }
  const Nanoseconds sent = clock_->fromCounter(times->before);
  recordSample("kavu via rigctld", sent, command->at, clock_->fromCounter(times->after));
  into.toWire.push_back(microseconds(command->at - sent));
  into.roundTrip.push_back(microseconds(clock_->fromCounter(times->after) - sent));
  return true;
}

// Figure 11: kavu keying through a rig server (Com\Link) against its own serial path in the same
// run: a block of requests on the port, then kavu started again on a rig server's end played by
// the driver (rigctld's protocol on loopback), the same requests, and kavu back on its port. Then
// the server goes away and comes back: how long kavu takes to connect again.
void Benchmark::figureThroughServer(Subject& kavu) {
  progress("11: " + std::to_string(plan_.rigRequests) +
           " requests each on kavu's port and through a rig server");
  Timings serial, viaServer;
  for (int i = 0; i < plan_.rigRequests; ++i) {
    (void)timeRequest(kavu, i % 2 == 0, serial);
    std::this_thread::sleep_for(plan_.gap);
  }
  std::optional<double> reconnectMs;
  try {
    ServerEnd server;
    stopProgram(kavu.process, "kavu");
    const std::string link = "rigctld:127.0.0.1:" + std::to_string(server.port());
    if (host_->storeSetting("Com", "Link", link) && startKavu(kavu) &&
        server.waitForConnection(0, 20s)) {
      for (int i = 0; i < plan_.rigRequests; ++i) {
        (void)timeServerRequest(kavu, server, i % 2 == 0, viaServer);
        std::this_thread::sleep_for(plan_.gap);
      }
      server.goAway();
      std::this_thread::sleep_for(1s);  // kavu has found it gone and tries again
      const Nanoseconds back = server.comeBack();
      if (const auto joined = server.waitForConnection(back, 10s)) {
        reconnectMs = static_cast<double>(*joined - back) / 1e6;
      } else {
        fault("kavu did not connect again to the rig server within 10 s");
      }
    } else {
      fault("kavu did not start on the rig server");
    }
    stopProgram(kavu.process, "kavu");
  } catch (const std::runtime_error& error) {
    fault(error.what());
  }
  if (!host_->storeSetting("Com", "Link", "") || !startKavu(kavu)) {
    fault("kavu did not start on its port again");
  }
  latencyRows("11. request -> the server has the PTT command, against kavu's port", viaServer,
              serial, {1.2, 1.5});
  addRow({"11. reconnect after the server's return (ms)",
          reconnectMs ? fixed(*reconnectMs, 0) : "-", "", "", "<= 1000", ""},
         reconnectMs ? std::optional<bool>(*reconnectMs <= 1000) : std::nullopt);
}

void Benchmark::checkFramesSince(Subject& subject, std::size_t first, int count,
                                 std::size_t& inOrder) {
  const std::vector<Arrival> frames = subject.end.framesFrom(first);
  inOrder = 0;
  while (inOrder < frames.size() && inOrder < static_cast<std::size_t>(count) &&
         frames[inOrder].bytes == transmitFrame(kRadioAddress, inOrder % 2 == 0)) {
    ++inOrder;
  }
  if (inOrder != static_cast<std::size_t>(count) || frames.size() != inOrder) {
    fault(subject.name + ": burst of " + std::to_string(count) + " brought " +
          std::to_string(frames.size()) + " frames, the first " + std::to_string(inOrder) +
          " in order");
  }
  subject.framesDue = first + frames.size();
}

// One round of back-to-back requests: every frame must arrive, in order; `span` is from the first
// send to the last frame.
bool Benchmark::burstRound(Subject& subject, int count, Nanoseconds& span) {
  const std::size_t first = subject.framesDue;
  const std::optional<SendTimes> times = host_->burst(subject.target, count);
  const std::optional<Arrival> last =
      subject.end.waitForFrame(first + static_cast<std::size_t>(count) - 1, 60s);
  std::this_thread::sleep_for(kSettleTime);  // so that a frame too many shows
  std::size_t inOrder = 0;
  checkFramesSince(subject, first, count, inOrder);
  if (!times || !last) {
    fault(subject.name + ": the burst did not finish");
    return false;
  }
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
      return span > 0 ? sent / (static_cast<double>(span) / 1e9) : 0;
    }
  };
  Result ours, theirs, fullDuty;
  for (int done = 0; done < plan_.burst;) {
    const int count = std::min(kBurstRound, plan_.burst - done);
    for (auto [subject, result] :
         {std::pair{&kavu, &ours}, std::pair{&keyer, &theirs}, std::pair{&full, &fullDuty}}) {
      Nanoseconds span = 0;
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
    const double ratio = other.perSecond() > 0 ? ours.perSecond() / other.perSecond() : 0;
    addRow({figure, fixed(ours.perSecond(), 0), fixed(other.perSecond(), 0),
            ratio > 0 ? fixed(ratio, 2) : "-", goal, ""},
           ratio > 0 && atLeast ? std::optional<bool>(ratio >= *atLeast) : std::nullopt);
  };
  perSecondRow("3. burst: frames per second", theirs, "", std::nullopt);
  perSecondRow("3. burst: frames per second, against the full-duty keyer", fullDuty, ">= 0.8", 0.8);
}

// Figure 4: CPU time over the same stretch of idleness, kavu with its port open on a silent line
// and the empty window program.
void Benchmark::figureIdle(Subject& kavu, Subject& window) {
  progress("4: " + std::to_string(plan_.idleSeconds) + " s of idleness");
  // What the last requests of the figure before leave due is not idleness: with a silent radio
  // kavu's answer deadline (some 330 ms at 9600 baud) ends in "no answer", and the state icon and
  // the indicator follow in their next frames. The idle time starts once that is over.
  std::this_thread::sleep_for(kIdleSettleTime);
  const std::optional<pid_t> server = wineServerOf(winetest::winePrefix());
  const auto oursBefore = usageOf(kavu.pid);
  const auto theirsBefore = usageOf(window.pid);
  const auto serverBefore = server ? usageOf(*server) : std::nullopt;
  std::this_thread::sleep_for(std::chrono::seconds(plan_.idleSeconds));
  const auto oursAfter = usageOf(kavu.pid);
  const auto theirsAfter = usageOf(window.pid);
  const auto serverAfter = server ? usageOf(*server) : std::nullopt;
  if (!oursBefore || !theirsBefore || !oursAfter || !theirsAfter) {
    fault("4: the processes' usage could not be read");
    return;
  }
  const Usage ours = *oursAfter - *oursBefore;
  const Usage theirs = *theirsAfter - *theirsBefore;
  const double seconds = plan_.idleSeconds;
  const std::string over = std::to_string(plan_.idleSeconds) + " s";
  const double ratio = theirs.cpu > 0 ? static_cast<double>(ours.cpu) / theirs.cpu : 0;
  addRow({"4. idle: CPU time over " + over + " (ms)", fixed(milliseconds(ours.cpu), 3),
          fixed(milliseconds(theirs.cpu), 3), theirs.cpu > 0 ? fixed(ratio, 2) : "-", "<= 1.1", ""},
         theirs.cpu > 0 ? std::optional<bool>(ratio <= 1.1) : std::optional<bool>(ours.cpu == 0));
  addRow({"4. idle: wake-ups per second", fixed(ours.timeslices / seconds, 2),
          fixed(theirs.timeslices / seconds, 2),
          theirs.timeslices > 0 ? fixed(static_cast<double>(ours.timeslices) / theirs.timeslices, 2)
                                : "-",
          "", ""},
         std::nullopt);
  if (serverBefore && serverAfter) {
    details_.push_back("4. wineserver over the same " + over + ": " +
                       fixed(milliseconds((*serverAfter - *serverBefore).cpu), 3) + " ms CPU, " +
                       std::to_string((*serverAfter - *serverBefore).timeslices) + " wake-ups");
  }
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
    const auto deadline = std::chrono::steady_clock::now() + kFloodTime;
    while (!noise.drainedBy(subject.line) && std::chrono::steady_clock::now() < deadline) {
      cost.residentPeak = std::max(cost.residentPeak, residentBytes(pid).value_or(0));
      std::this_thread::sleep_for(1ms);
    }
    cost.drainTime = driverNow() - start;
    if (!noise.drainedBy(subject.line) || noise.failed()) {
      fault(subject.name + " did not drain the flood");
    }
  }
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
  while ((oursRequests.toWire.size() < enough || theirsRequests.toWire.size() < enough) &&
         floods < 10 * plan_.floodRequests) {
    floodRequests(kavu, oursRequests);
    floodRequests(full, theirsRequests);
    ++floods;
  }
  auto median = [](const std::vector<FloodCost>& costs, auto field) {
    std::vector<double> values;
    for (const FloodCost& cost : costs) values.push_back(static_cast<double>(field(cost)));
    return summarize(values).p50;
  };
  auto cpu = [](const FloodCost& cost) { return cost.usage.cpu; };
  auto drain = [](const FloodCost& cost) { return cost.drainTime; };
  auto peak = [](const FloodCost& cost) { return cost.residentPeak; };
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
  ratioRow("5. flood: request -> frame, p99 (us)", mine.p99, other.p99, "<= 2", 2.0);
}

// Whether a PE file carries what the release's link leaves out (-s): a COFF symbol table, or
// sections with long names (.debug_*, named through that table). nullopt for a file that is not
// a PE image.
std::optional<bool> carriesSymbols(const fs::path& exe) {
  std::ifstream file(exe, std::ios::binary);
  const auto readAt = [&file](std::streamoff offset, char* into, std::streamsize bytes) {
    return static_cast<bool>(file.seekg(offset) && file.read(into, bytes));
  };
  const auto little = [](const char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
  };
  char offset[4];
  if (!readAt(0x3c, offset, 4)) return std::nullopt;
  const std::streamoff pe = little(offset, 4);
  char header[24];  // "PE\0\0" and the COFF file header
  if (!readAt(pe, header, 24) || std::string_view(header, 4) != std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  const std::uint32_t sections = little(header + 6, 2);
  const std::uint32_t symbolTable = little(header + 12, 4);
  const std::uint32_t symbols = little(header + 16, 4);
  const std::uint32_t optionalHeader = little(header + 20, 2);
  if (symbolTable != 0 || symbols != 0) return true;
  for (std::uint32_t i = 0; i < sections; ++i) {
    char name[8];
    if (!readAt(pe + 24 + optionalHeader + 40 * static_cast<std::streamoff>(i), name, 8)) {
      return std::nullopt;
    }
    if (name[0] == '/' || std::string_view(name, 6) == ".debug") return true;
  }
  return false;
}

// The size of the program as the release zip carries it. The release links its programs with -s
// and packs the file unchanged, so a file that carries no symbols is measured itself; any other
// (a build of another configuration) through a copy stripped the same way (--strip-all).
// nullopt when the file is not a PE image or the MinGW strip tool is missing.
struct ShippedSize {
  std::uintmax_t bytes = 0;
  bool asBuilt = false;  // the file itself, not a stripped copy
};
std::optional<ShippedSize> shippedSize(const fs::path& exe) {
  const std::optional<bool> symbols = carriesSymbols(exe);
  if (!symbols) return std::nullopt;
  std::error_code error;
  if (!*symbols) {
    const std::uintmax_t size = fs::file_size(exe, error);
    if (error) return std::nullopt;
    return ShippedSize{size, true};
  }
  const fs::path copy =
      fs::temp_directory_path() / ("kavu-bench-stripped-" + exe.filename().string());
  const std::string command = "x86_64-w64-mingw32-strip --strip-all -o '" + copy.string() + "' '" +
                              exe.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  const std::uintmax_t size = fs::file_size(copy, error);
  const bool measured = !error;
  fs::remove(copy, error);
  if (!measured) return std::nullopt;
  return ShippedSize{size, false};
}

// Figure 7: the programs' files and the most memory they held during the run.
void Benchmark::figureFootprint(Subject& kavu, Subject& window) {
  std::error_code error;
  const auto ourSize = fs::file_size(program("kavu.exe"), error);
  const auto theirSize = fs::file_size(program("kavu-bench-window.exe"), error);
  addRow({"7. size of the .exe as built (KiB)", fixed(ourSize / 1024.0, 0),
          fixed(theirSize / 1024.0, 0), fixed(static_cast<double>(ourSize) / theirSize, 2), "", ""},
         std::nullopt);
  const std::optional<ShippedSize> ours = shippedSize(program("kavu.exe"));
  const std::optional<ShippedSize> theirs = shippedSize(program("kavu-bench-window.exe"));
  if (ours && theirs) {
    addRow({"7. size of the .exe as the release zip carries it, stripped (KiB)",
            fixed(ours->bytes / 1024.0, 0), fixed(theirs->bytes / 1024.0, 0),
            fixed(static_cast<double>(ours->bytes) / theirs->bytes, 2), "<= 500 KiB", ""},
           ours->bytes <= 500 * 1024);
    const auto how = [](const ShippedSize& size) {
      return size.asBuilt ? std::string("the file as built (it carries no symbols)")
                          : std::string("a copy stripped with --strip-all");
    };
    details_.push_back("7. stripped size: kavu.exe " + how(*ours) + ", " +
                       std::to_string(ours->bytes) + " bytes; the empty window " + how(*theirs) +
                       ", " + std::to_string(theirs->bytes) + " bytes");
  } else {
    fault("7. the stripped size of kavu.exe or the empty window could not be measured");
  }
  const auto ourPeak = peakResidentBytes(kavu.pid);
  const auto theirPeak = peakResidentBytes(window.pid);
  if (ourPeak && theirPeak) {
    addRow({"7. peak working set over the run (MiB)", fixed(mebibytes(*ourPeak), 1),
            fixed(mebibytes(*theirPeak), 1), fixed(static_cast<double>(*ourPeak) / *theirPeak, 2),
            "", ""},
           std::nullopt);
  }
}

// Figure 6: from the start of the process to its window shown (and, for kavu, its port open),
// kavu and the empty window program taking turns.
void Benchmark::figureColdStart() {
  progress("6: " + std::to_string(plan_.starts) + " starts each");
  std::vector<double> ours, theirs, oursPort;
  for (int i = 0; i < plan_.starts; ++i) {
    {
      PtyRadio line;
      if (!host_->storeSetting("Com", "ComPort", std::to_string(line.comPort()))) {
        fault("6: the host could not store the port");
      }
      LineSpeedWatch portOpen(line);
      const Nanoseconds start = driverNow();
      auto kavu = std::make_unique<WineProcess>(program("kavu.exe"), std::vector<std::string>{},
                                                programOptions());
      const std::optional<std::int64_t> shown = host_->shown("kavu", kWindowTime);
      const std::optional<Nanoseconds> opened = portOpen.changedAt(10s);
      if (shown && opened) {
        const Nanoseconds ready = std::max(clock_->fromCounter(*shown), *opened);
        ours.push_back(milliseconds(ready - start));
        oursPort.push_back(milliseconds(*opened - start));
      } else {
        fault(std::string("6: kavu's ") + (shown ? "port did not open" : "window did not come"));
      }
      stopProgram(kavu, "kavu");
    }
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
  if (mine.count == 0 || other.count == 0) return;
  details_.push_back("6. kavu's port open after p50 " + fixed(summarize(oursPort).p50, 1) +
                     " ms; starts: kavu min " + fixed(mine.min, 1) + " max " + fixed(mine.max, 1) +
                     " ms, empty window min " + fixed(other.min, 1) + " max " +
                     fixed(other.max, 1) + " ms");
  addRow({"6. cold start to window shown and port open, p50 (ms)", fixed(mine.p50, 1),
          fixed(other.p50, 1), fixed(mine.p50 / other.p50, 2), "<= 1.3", ""},
         mine.p50 / other.p50 <= 1.3);
}

Benchmark::Footprint Benchmark::footprintOf(const Subject& subject, const std::string& moment) {
  // For hunting what a program holds: every mapping of it at each reading, to compare side by side.
  if (const char* dir = std::getenv("KAVU_BENCH_SMAPS_DIR"); dir != nullptr && *dir != '\0') {
    std::error_code error;
    fs::create_directories(dir, error);
    // Read, not copied: /proc gives its files a size of 0.
    std::ifstream in("/proc/" + std::to_string(subject.pid) + "/smaps");
    std::ofstream(fs::path(dir) / (subject.target + "-" + moment + ".smaps")) << in.rdbuf();
  }
  return {privateBytes(subject.pid), host_->windowCount(subject.target),
          anonymousBytes(subject.pid)};
}

// Figure 9: the private memory (USS) and windows of kavu, the full-duty keyer and the empty
// window, after start and around 10,000 requests to kavu and the keyer: nothing may grow.
void Benchmark::figureMemory(Subject& kavu, Subject& full, Subject& window) {
  progress("9: memory and windows around " + std::to_string(plan_.memoryRequests) + " requests");
  const Footprint kavuBefore = footprintOf(kavu, "before"),
                  fullBefore = footprintOf(full, "before");
  for (Subject* subject : {&kavu, &full}) {
    for (int done = 0; done < plan_.memoryRequests;) {
      const int count = std::min(kBurstRound, plan_.memoryRequests - done);
      Nanoseconds span = 0;
      (void)burstRound(*subject, count, span);
      done += count;
    }
  }
  std::this_thread::sleep_for(kSettleTime);
  const Footprint kavuAfter = footprintOf(kavu, "after"), fullAfter = footprintOf(full, "after");
  const Footprint windowNow = footprintOf(window, "after");
  auto mib = [](const std::optional<std::uint64_t>& bytes) {
    return bytes ? fixed(mebibytes(*bytes), 2) : std::string("-");
  };
  for (const auto& [subject, start] : afterStart_) {
    details_.push_back("9. after start: " + subject->name + " private " + mib(start.privateBytes) +
                       " MiB, " + (start.windows ? std::to_string(*start.windows) : "-") +
                       " windows");
  }
  details_.push_back("9. empty window now: private " + mib(windowNow.privateBytes) + " MiB, " +
                     (windowNow.windows ? std::to_string(*windowNow.windows) : "-") + " windows");
  // A DLL's pages that no other process maps count as private; they are shared the moment any
  // other process on the machine maps the same DLL, so this part of a reading moves with what
  // else runs (common controls: some 1.3 MiB of kavu's).
  auto split = [&](const std::string& name, const Footprint& now) {
    if (!now.privateBytes || !now.anonymousBytes) return;
    const std::uint64_t files =
        *now.privateBytes > *now.anonymousBytes ? *now.privateBytes - *now.anonymousBytes : 0;
    details_.push_back("9. " + name + " now: " + mib(now.anonymousBytes) + " MiB anonymous, " +
                       mib(files) + " MiB pages of files that no other process maps");
  };
  split(kavu.name, kavuAfter);
  split(full.name, fullAfter);
  split(window.name, windowNow);
  if (kavuAfter.privateBytes && fullAfter.privateBytes) {
    const double ratio = static_cast<double>(*kavuAfter.privateBytes) / *fullAfter.privateBytes;
    addRow({"9. private memory (USS) (MiB)", mib(kavuAfter.privateBytes),
            mib(fullAfter.privateBytes), fixed(ratio, 2), "<= 1.5", ""},
           ratio <= 1.5);
  }
  if (windowNow.privateBytes && kavuAfter.privateBytes) {
    addRow(
        {"9. private memory (USS), against the empty window (MiB)", mib(kavuAfter.privateBytes),
         mib(windowNow.privateBytes),
         fixed(static_cast<double>(*kavuAfter.privateBytes) / *windowNow.privateBytes, 2), "", ""},
        std::nullopt);
  }
  // Growth within a page or two is the allocator's rounding, not a leak. A leak is anonymous
  // memory; the file pages in the private figure go up and down with the other processes on the
  // machine (one run read 1.2 MiB of "growth" when another program with common controls ended).
  constexpr std::int64_t kNoise = 64 * 1024;
  using Part = std::optional<std::uint64_t> Footprint::*;
  auto growth = [](const Footprint& before, const Footprint& after,
                   Part part) -> std::optional<std::int64_t> {
    if (!(before.*part) || !(after.*part)) return std::nullopt;
    return static_cast<std::int64_t>(*(after.*part)) - static_cast<std::int64_t>(*(before.*part));
  };
  const auto kavuGrowth = growth(kavuBefore, kavuAfter, &Footprint::anonymousBytes);
  const auto fullGrowth = growth(fullBefore, fullAfter, &Footprint::anonymousBytes);
  const std::string over = std::to_string(plan_.memoryRequests) + " requests";
  auto kib = [](const std::optional<std::int64_t>& bytes) {
    return bytes ? fixed(static_cast<double>(*bytes) / 1024.0, 0) : std::string("-");
  };
  details_.push_back("9. all private memory, file pages included, grew by " +
                     kib(growth(kavuBefore, kavuAfter, &Footprint::privateBytes)) +
                     " KiB in kavu and " +
                     kib(growth(fullBefore, fullAfter, &Footprint::privateBytes)) +
                     " KiB in the full-duty keyer over the requests");
  addRow({"9. private anonymous memory growth over " + over + " (KiB)", kib(kavuGrowth),
          kib(fullGrowth), "", "<= 64 KiB", ""},
         kavuGrowth ? std::optional<bool>(*kavuGrowth <= kNoise) : std::nullopt);
  auto windows = [](const Footprint& before, const Footprint& after) {
    return before.windows && after.windows
               ? std::to_string(*before.windows) + " -> " + std::to_string(*after.windows)
               : std::string("-");
  };
  addRow({"9. windows before -> after " + over, windows(kavuBefore, kavuAfter),
          windows(fullBefore, fullAfter), "", "no growth", ""},
         kavuBefore.windows && kavuAfter.windows
             ? std::optional<bool>(*kavuAfter.windows <= *kavuBefore.windows)
             : std::nullopt);
}

// Figure 10: request -> frame while every core is busy (stress-ng --cpu on all of them, as on a PC
// that decodes several bands at once), kavu and the full-duty keyer taking turns.
void Benchmark::figureUnderLoad(Subject& kavu, Subject& full) {
  std::optional<CpuLoad> load = CpuLoad::start();
  if (!load) {
    addRow({"10. all cores busy: request -> frame", "", "stress-ng is not installed", "", "<= 1.5",
            ""},
           std::nullopt);
    return;
  }
  progress("10: " + std::to_string(plan_.requests) + " requests each with every core busy");
  std::this_thread::sleep_for(kSettleTime);
  Timings ours, theirs;
  const std::optional<ProcessorTime> before = machineProcessorTime();
  auto sent = std::chrono::steady_clock::now();
  for (int i = 0; i < plan_.requests; ++i) {
    const bool transmit = i % 2 == 0;
    sent = (std::max)(sent, std::chrono::steady_clock::now());
    (void)timeRequest(kavu, transmit, ours);
    sleepUntil(sent + plan_.spacing / 2);
    (void)timeRequest(full, transmit, theirs);
    sleepUntil(sent + plan_.spacing);
    sent += plan_.spacing;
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
  latencyRows("10. all cores busy: request -> frame, against the full-duty keyer", ours, theirs,
              {std::nullopt, 1.5});
}

// The last row says in one place whether every goal was met, and names the ones that were not.
void Benchmark::goalsRow() {
  int goals = 0, met = 0;
  for (const Row& row : rows_) {
    if (row.verdict.empty()) continue;
    ++goals;
    if (row.verdict == "met") {
      ++met;
    } else {
      missed_ += (missed_.empty() ? "" : "; ") + row.figure;
    }
  }
  addRow({"goals met", std::to_string(met) + " of " + std::to_string(goals), "", "", "all",
          met == goals ? "" : "MISSED " + std::to_string(goals - met)},
         std::nullopt);
  if (met == goals) rows_.back().verdict = "met";
}

int Benchmark::run() {
  for (const char* exe :
       {"kavu.exe", "probe.exe", "kavu-bench-keyer.exe", "kavu-bench-window.exe"}) {
    if (const auto why = winetest::whyWineCannotRun(program(exe))) {
      std::cout << "kavu-bench: cannot run here: " << *why << '\n';
      return kSkipped;
    }
  }
  if (!winetest::XvfbDisplay::available()) {
    std::cout << "kavu-bench: cannot run here: no Xvfb\n";
    return kSkipped;
  }
  display_.emplace();
  progress("Wine prefix " + winetest::winePrefix().string());
  loader_ = directLoader();
  details_.push_back(loader_ ? "programs: started by the 64-bit Wine loader itself, directly (" +
                                   loader_->string() + ")"
                             : "programs: started by wine, the default loader (a launcher "
                               "comes first)");
  host_.emplace(program("probe.exe"), programOptions());
  if (!host_->clearSettings()) throw std::runtime_error("the host program does not answer");
  clock_ = CommonClock::calibrate(*host_, kClockExchanges);
  if (!clock_) throw std::runtime_error("the host program gives no clock readings");
  details_.push_back("clock: " + clock_->description());

  Subject kavu("kavu", "kavu");
  Subject keyer("reference keyer", "keyer");
  Subject full("full-duty reference keyer", "full");
  Subject window("empty window", "window");
  const std::string address = std::to_string(kRadioAddress);
  if (startKavu(kavu) &&
      startProgram(keyer, "kavu-bench-keyer.exe",
                   {std::to_string(keyer.line.comPort()), address}) &&
      startProgram(full, "kavu-bench-keyer.exe",
                   {std::to_string(full.line.comPort()), address, "--full"}) &&
      startProgram(window, "kavu-bench-window.exe", {})) {
    for (Subject* subject : {&kavu, &full, &window}) {
      afterStart_.emplace_back(subject, footprintOf(*subject, "start"));
    }
    if (plan_.takes(1)) figureRequestToWire(kavu, keyer, full);
    if (plan_.takes(8)) figureRadioTalks(kavu, full);
    if (plan_.takes(2)) figureAgainstRigctld(kavu, full);
    if (plan_.takes(3)) figureBurst(kavu, keyer, full);
    if (plan_.takes(4)) figureIdle(kavu, window);
    if (plan_.takes(5)) figureFlood(kavu, full);
    if (plan_.takes(7)) figureFootprint(kavu, window);
    if (plan_.takes(9)) figureMemory(kavu, full, window);
    if (plan_.takes(10)) figureUnderLoad(kavu, full);
    if (plan_.takes(11)) figureThroughServer(kavu);
  }
  stopProgram(kavu.process, "kavu");
  stopProgram(keyer.process, "keyer");
  stopProgram(full.process, "full");
  stopProgram(window.process, "window");
  if (plan_.takes(6)) figureColdStart();
  (void)host_->clearSettings();

  goalsRow();
  std::cout << '\n';
  printTable(std::cout, rows_);
  std::cout << '\n';
  for (const std::string& line : details_) std::cout << "- " << line << '\n';
  if (!faults_.empty()) {
    std::cout << "\nkavu-bench: " << faults_.size() << " faults; the first: " << faults_.front()
              << '\n';
    return 1;
  }
  std::cout << "\nkavu-bench: every frame arrived\n";
  if (!missed_.empty()) std::cout << "kavu-bench: GOALS MISSED: " << missed_ << '\n';
  return 0;
}

}  // namespace
}  // namespace kavu::bench

int main(int argc, char** argv) {
  // A prefix of its own: in the tests' prefix, a test's kavu window and the benchmark's would be
  // found by the same caption, and another run's programs would share the wineserver.
  if (const char* prefix = std::getenv("KAVU_WINEPREFIX"); prefix == nullptr || *prefix == '\0') {
    const std::string own = (kavu::winetest::sourceDir() / "build" / "wineprefix-bench").string();
    setenv("KAVU_WINEPREFIX", own.c_str(), 1);
  }
  const std::optional<kavu::bench::Plan> plan = kavu::bench::parsePlan(argc, argv);
  if (!plan) {
    std::cerr << "usage: kavu-bench [--short] [--requests N] [--rig-requests N] [--burst N]\n"
                 "                  [--idle-seconds N] [--flood-bytes N] [--flood-requests N]\n"
                 "                  [--starts N] [--gap-us N] [--spacing-us N] [--figures LIST]\n";
    return 2;
  }
  try {
    return kavu::bench::Benchmark(*plan).run();
  } catch (const std::exception& error) {
    std::cerr << "kavu-bench: " << error.what() << '\n';
    return 1;
  }
}
