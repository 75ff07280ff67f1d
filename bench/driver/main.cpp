// kavu-bench: how fast kavu keys the radio, each figure measured side by side with a reference in
// the same run (docs/PERFORMANCE.md says what each figure means and how it is taken).
//
//   kavu-bench [--short] [--requests N] [--rig-requests N] [--burst N] [--idle-seconds N]
//              [--flood-bytes N] [--starts N] [--gap-us N] [--figures LIST]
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
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/common_clock.h"
#include "driver/host_program.h"
#include "driver/process_usage.h"
#include "driver/radio_end.h"
#include "driver/rigctld.h"
#include "driver/stats.h"
#include "driver/table.h"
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

struct Plan {
  bool smoke = false;
  int requests = 1000;
  int rigRequests = 1000;
  int burst = 10'000;
  int idleSeconds = 60;
  std::size_t floodBytes = 1 << 20;
  int starts = 10;
  std::chrono::microseconds gap{2000};
  std::string figures = "1234567";

  [[nodiscard]] bool takes(char figure) const { return figures.find(figure) != std::string::npos; }
};

Plan smokePlan() {
  Plan plan;
  plan.smoke = true;
  plan.requests = 20;
  plan.rigRequests = 6;
  plan.burst = 200;
  plan.idleSeconds = 2;
  plan.floodBytes = 64 * 1024;
  plan.starts = 1;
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
    } else if (name == "--starts") {
      plan.starts = static_cast<int>(*value);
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
  std::size_t framesDue = 0;  // frames that should have arrived so far
};

// Times of requests from the host's send to the frame at the radio, and to the host's return.
struct Timings {
  std::vector<double> toWire;     // us
  std::vector<double> roundTrip;  // us
};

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

  void latencyRows(const std::string& figure, const Timings& kavu, const Timings& reference,
                   const std::string& goal, double limit);
  void addRow(Row row, std::optional<bool> met);

  void figureRequestToWire(Subject& kavu, Subject& keyer, Subject& full);
  void figureAgainstRigctld(Subject& kavu);
  void figureBurst(Subject& kavu, Subject& keyer);
  void figureIdle(Subject& kavu, Subject& window);
  void figureFlood(Subject& kavu, Subject& full);
  void figureFootprint(Subject& kavu, Subject& window);
  void figureColdStart();

  struct FloodCost {
    Nanoseconds drainTime = 0;
    Usage usage;
    std::uint64_t residentBefore = 0;
    std::uint64_t residentPeak = 0;
    Timings requests;
  };
  [[nodiscard]] FloodCost flood(Subject& subject);

  Plan plan_;
  std::optional<winetest::XvfbDisplay> display_;
  std::optional<HostProgram> host_;
  std::optional<CommonClock> clock_;
  std::vector<Row> rows_;
  std::vector<std::string> faults_;
  std::vector<std::string> details_;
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

bool Benchmark::startProgram(Subject& subject, const std::string& exe,
                             std::vector<std::string> arguments) {
  subject.process =
      std::make_unique<WineProcess>(program(exe), std::move(arguments), programOptions());
  subject.framesDue = subject.end.frameCount();
  return waitShown(subject.target);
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
  return waitShown(kavu.target);
}

void Benchmark::stopProgram(std::unique_ptr<WineProcess>& process, const std::string& target) {
  if (!process) return;
  if (!host_->close(target) || !process->waitForExit(15s)) {
    fault(target + " did not end when its window was closed");
  }
  process.reset();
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
                            const Timings& reference, const std::string& goal, double limit) {
  const Summary ours = summarize(kavu.toWire);
  const Summary theirs = summarize(reference.toWire);
  details_.push_back(figure + ": kavu n=" + std::to_string(ours.count) + " min " +
                     fixed(ours.min, 1) + " max " + fixed(ours.max, 1) +
                     " us; reference n=" + std::to_string(theirs.count) + " min " +
                     fixed(theirs.min, 1) + " max " + fixed(theirs.max, 1) + " us");
  const bool measured = ours.count > 0 && theirs.count > 0;
  for (const auto& [label, mine, other] :
       {std::tuple{"p50", ours.p50, theirs.p50}, std::tuple{"p99", ours.p99, theirs.p99}}) {
    const double ratio = measured ? mine / other : 0;
    addRow({figure + ", " + label + " (us)", microsecondCell(mine), microsecondCell(other),
            measured ? fixed(ratio, 2) : "-", goal, ""},
           measured && !goal.empty() ? std::optional<bool>(ratio <= limit) : std::nullopt);
  }
}

// Figure 1: the host's send to the frame readable at the radio, kavu and the reference keyers
// taking turns request by request, so that all see the same machine. The full-duty keyer does the
// least of what kavu must do besides (it reads the address and keeps the line drained): it shows
// how much of kavu's time is the price of that work under Wine and how much is kavu's own.
void Benchmark::figureRequestToWire(Subject& kavu, Subject& keyer, Subject& full) {
  progress("1: " + std::to_string(plan_.requests) + " requests each to kavu and the references");
  Timings ours, theirs, fullDuty;
  for (int i = 0; i < plan_.requests; ++i) {
    const bool transmit = i % 2 == 0;
    (void)timeRequest(kavu, transmit, ours);
    std::this_thread::sleep_for(plan_.gap);
    (void)timeRequest(keyer, transmit, theirs);
    std::this_thread::sleep_for(plan_.gap);
    (void)timeRequest(full, transmit, fullDuty);
    std::this_thread::sleep_for(plan_.gap);
  }
  latencyRows("1. request -> frame", ours, theirs, "<= 1.2", 1.2);
  latencyRows("1. request -> frame, against the full-duty keyer", ours, fullDuty, "", 0);
  const Summary oursBack = summarize(ours.roundTrip);
  const Summary theirsBack = summarize(theirs.roundTrip);
  if (oursBack.count > 0 && theirsBack.count > 0) {
    addRow({"1. host's SendMessage round trip, p50 (us)", microsecondCell(oursBack.p50),
            microsecondCell(theirsBack.p50), fixed(oursBack.p50 / theirsBack.p50, 2), "", ""},
           std::nullopt);
  }
}

// Figure 2: rigctld's "T 1" against kavu's transmit request, both radios echoing and answering FB.
void Benchmark::figureAgainstRigctld(Subject& kavu) {
  if (!Rigctld::available()) {
    addRow({"2. rigctld \"T 1\" -> frame", "", "rigctld is not installed", "", ">= 5", ""},
           std::nullopt);
    return;
  }
  progress("2: " + std::to_string(plan_.rigRequests) + " requests each to kavu and rigctld");
  PtyRadio line;
  RadioEnd end(line, kRadioAddress);
  end.setAnswering(true);
  kavu.end.setAnswering(true);
  const fs::path device =
      winetest::winePrefix() / "kavu-ports" / ("com" + std::to_string(line.comPort()));
  try {
    Rigctld rig(device, kRadioAddress, fs::temp_directory_path() / "kavu-bench-rigctld.log");
    Timings oursOn, oursOff, rigOn, rigOff;
    for (int i = 0; i < plan_.rigRequests; ++i) {
      const bool transmit = i % 2 == 0;
      (void)timeRequest(kavu, transmit, transmit ? oursOn : oursOff);
      std::this_thread::sleep_for(plan_.gap);
      (void)timeRigctldRequest(rig, end, transmit, transmit ? rigOn : rigOff);
      std::this_thread::sleep_for(plan_.gap);
    }
    const Summary ours = summarize(oursOn.toWire);
    const Summary theirs = summarize(rigOn.toWire);
    const Summary oursOffSummary = summarize(oursOff.toWire);
    const Summary theirsOff = summarize(rigOff.toWire);
    const Summary theirsBack = summarize(rigOn.roundTrip);
    details_.push_back("2. rigctld \"T 1\" -> \"RPRT 0\" p50 " + fixed(theirsBack.p50, 0) +
                       " us; \"T 0\" -> frame p50 " + fixed(theirsOff.p50, 0) +
                       " us, kavu off p50 " + fixed(oursOffSummary.p50, 1) + " us");
    if (ours.count > 0 && theirs.count > 0) {
      for (const auto& [label, mine, other] :
           {std::tuple{"p50", ours.p50, theirs.p50}, std::tuple{"p99", ours.p99, theirs.p99}}) {
        addRow({std::string("2. transmit request -> frame, radio echoing, ") + label + " (us)",
                microsecondCell(mine), "rigctld " + microsecondCell(other),
                fixed(other / mine, 2) + " (rigctld/kavu)", ">= 5", ""},
               other / mine >= 5);
      }
    }
  } catch (const std::runtime_error& error) {
    fault(error.what());
  }
  kavu.end.setAnswering(false);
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

// Figure 3: back-to-back requests, kavu first, then the reference.
void Benchmark::figureBurst(Subject& kavu, Subject& keyer) {
  progress("3: bursts of " + std::to_string(plan_.burst) + " requests");
  struct Result {
    std::size_t inOrder = 0;
    double perSecond = 0;
  };
  auto burst = [&](Subject& subject) {
    Result result;
    const std::size_t first = subject.framesDue;
    const std::optional<SendTimes> times = host_->burst(subject.target, plan_.burst);
    const std::optional<Arrival> last =
        subject.end.waitForFrame(first + static_cast<std::size_t>(plan_.burst) - 1, 60s);
    std::this_thread::sleep_for(kSettleTime);  // so that a frame too many shows
    checkFramesSince(subject, first, plan_.burst, result.inOrder);
    if (times && last) {
      const Nanoseconds span = last->at - clock_->fromCounter(times->before);
      result.perSecond = plan_.burst / (static_cast<double>(span) / 1e9);
    } else {
      fault(subject.name + ": the burst did not finish");
    }
    return result;
  };
  const Result ours = burst(kavu);
  const Result theirs = burst(keyer);
  const std::string due = "/" + std::to_string(plan_.burst);
  addRow({"3. burst: frames arrived in order", std::to_string(ours.inOrder) + due,
          std::to_string(theirs.inOrder) + due, "", "all", ""},
         ours.inOrder == static_cast<std::size_t>(plan_.burst));
  addRow({"3. burst: frames per second", fixed(ours.perSecond, 0), fixed(theirs.perSecond, 0),
          theirs.perSecond > 0 ? fixed(ours.perSecond / theirs.perSecond, 2) : "-", "", ""},
         std::nullopt);
}

// Figure 4: CPU time over the same stretch of idleness, kavu with its port open on a silent line
// and the empty window program.
void Benchmark::figureIdle(Subject& kavu, Subject& window) {
  progress("4: " + std::to_string(plan_.idleSeconds) + " s of idleness");
  const std::optional<pid_t> server = wineServerOf(winetest::winePrefix());
  const auto oursBefore = usageOf(kavu.process->pid());
  const auto theirsBefore = usageOf(window.process->pid());
  const auto serverBefore = server ? usageOf(*server) : std::nullopt;
  std::this_thread::sleep_for(std::chrono::seconds(plan_.idleSeconds));
  const auto oursAfter = usageOf(kavu.process->pid());
  const auto theirsAfter = usageOf(window.process->pid());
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

// One flood without requests, for the cost, and one with requests, for their latency.
Benchmark::FloodCost Benchmark::flood(Subject& subject) {
  FloodCost cost;
  const pid_t pid = subject.process->pid();
  auto drained = [&](const NoiseFlood& noise) {
    return noise.failed() || (noise.sent() && subject.line.unreadByProgram() == 0);
  };
  const std::optional<Usage> before = usageOf(pid);
  cost.residentBefore = residentBytes(pid).value_or(0);
  cost.residentPeak = cost.residentBefore;
  const Nanoseconds start = driverNow();
  {
    NoiseFlood noise(subject.line, plan_.floodBytes, 1);
    const auto deadline = std::chrono::steady_clock::now() + kFloodTime;
    while (!drained(noise) && std::chrono::steady_clock::now() < deadline) {
      cost.residentPeak = std::max(cost.residentPeak, residentBytes(pid).value_or(0));
      std::this_thread::sleep_for(1ms);
    }
    cost.drainTime = driverNow() - start;
    if (!drained(noise) || noise.failed()) fault(subject.name + " did not drain the flood");
  }
  std::this_thread::sleep_for(kSettleTime);
  const std::optional<Usage> after = usageOf(pid);
  cost.residentPeak = std::max(cost.residentPeak, residentBytes(pid).value_or(0));
  if (before && after) cost.usage = *after - *before;

  NoiseFlood noise(subject.line, plan_.floodBytes, 2);
  const auto deadline = std::chrono::steady_clock::now() + kFloodTime;
  while (!drained(noise) && std::chrono::steady_clock::now() < deadline) {
    (void)timeRequest(subject, cost.requests.toWire.size() % 2 == 0, cost.requests);
    std::this_thread::sleep_for(plan_.gap);
  }
  return cost;
}

// Figure 5: the radio floods the line with noise; kavu against the full-duty keyer, which drains.
void Benchmark::figureFlood(Subject& kavu, Subject& full) {
  progress("5: floods of " + std::to_string(plan_.floodBytes) + " bytes");
  const FloodCost ours = flood(kavu);
  const FloodCost theirs = flood(full);
  const std::string amount = fixed(mebibytes(plan_.floodBytes), 2) + " MiB";
  auto ratio = [](double a, double b) { return b > 0 ? fixed(a / b, 2) : std::string("-"); };
  addRow(
      {"5. flood: CPU time to drain " + amount + " (ms)", fixed(milliseconds(ours.usage.cpu), 1),
       fixed(milliseconds(theirs.usage.cpu), 1),
       ratio(static_cast<double>(ours.usage.cpu), static_cast<double>(theirs.usage.cpu)), "", ""},
      std::nullopt);
  addRow(
      {"5. flood: time until drained (ms)", fixed(milliseconds(ours.drainTime), 1),
       fixed(milliseconds(theirs.drainTime), 1),
       ratio(static_cast<double>(ours.drainTime), static_cast<double>(theirs.drainTime)), "", ""},
      std::nullopt);
  auto memory = [](const FloodCost& cost) {
    return fixed(mebibytes(cost.residentPeak), 1) + " (+" +
           fixed(mebibytes(cost.residentPeak - cost.residentBefore), 2) + ")";
  };
  addRow({"5. flood: resident memory, peak (+growth) (MiB)", memory(ours), memory(theirs),
          ratio(static_cast<double>(ours.residentPeak), static_cast<double>(theirs.residentPeak)),
          "", ""},
         std::nullopt);
  const Summary oursRequests = summarize(ours.requests.toWire);
  const Summary theirsRequests = summarize(theirs.requests.toWire);
  details_.push_back("5. requests during the flood: kavu " + std::to_string(oursRequests.count) +
                     ", reference " + std::to_string(theirsRequests.count));
  for (const auto& [label, mine, other] :
       {std::tuple{"p50", oursRequests.p50, theirsRequests.p50},
        std::tuple{"p99", oursRequests.p99, theirsRequests.p99}}) {
    addRow({std::string("5. flood: request -> frame, ") + label + " (us)", microsecondCell(mine),
            microsecondCell(other), ratio(mine, other), "", ""},
           std::nullopt);
  }
}

// Figure 7: the programs' files and the most memory they held during the run.
void Benchmark::figureFootprint(Subject& kavu, Subject& window) {
  std::error_code error;
  const auto ourSize = fs::file_size(program("kavu.exe"), error);
  const auto theirSize = fs::file_size(program("kavu-bench-window.exe"), error);
  addRow({"7. size of the .exe (KiB)", fixed(ourSize / 1024.0, 0), fixed(theirSize / 1024.0, 0),
          fixed(static_cast<double>(ourSize) / theirSize, 2), "", ""},
         std::nullopt);
  const auto ourPeak = peakResidentBytes(kavu.process->pid());
  const auto theirPeak = peakResidentBytes(window.process->pid());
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
          fixed(other.p50, 1), fixed(mine.p50 / other.p50, 2), "<= 1.2", ""},
         mine.p50 / other.p50 <= 1.2);
}

int Benchmark::run() {
  for (const char* exe :
       {"kavu.exe", "kavu-bench-host.exe", "kavu-bench-keyer.exe", "kavu-bench-window.exe"}) {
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
  host_.emplace(program("kavu-bench-host.exe"), programOptions());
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
    if (commandName(kavu.process->pid()) != "kavu.exe") {
      details_.push_back("note: the process measured as kavu is " +
                         commandName(kavu.process->pid()));
    }
    if (plan_.takes('1')) figureRequestToWire(kavu, keyer, full);
    if (plan_.takes('2')) figureAgainstRigctld(kavu);
    if (plan_.takes('3')) figureBurst(kavu, keyer);
    if (plan_.takes('4')) figureIdle(kavu, window);
    if (plan_.takes('5')) figureFlood(kavu, full);
    if (plan_.takes('7')) figureFootprint(kavu, window);
  }
  stopProgram(kavu.process, "kavu");
  stopProgram(keyer.process, "keyer");
  stopProgram(full.process, "full");
  stopProgram(window.process, "window");
  if (plan_.takes('6')) figureColdStart();
  (void)host_->clearSettings();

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
    std::cerr
        << "usage: kavu-bench [--short] [--requests N] [--rig-requests N] [--burst N]\n"
           "                  [--idle-seconds N] [--flood-bytes N] [--starts N] [--gap-us N]\n"
           "                  [--figures LIST]\n";
    return 2;
  }
  try {
    return kavu::bench::Benchmark(*plan).run();
  } catch (const std::exception& error) {
    std::cerr << "kavu-bench: " << error.what() << '\n';
    return 1;
  }
}
