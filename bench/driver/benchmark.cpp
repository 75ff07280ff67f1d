// The run itself: starting and stopping the programs, timing one request, the rows of the table.

#include "driver/benchmark.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <tuple>

#include "driver/wine_loader.h"
#include "wine/wine_paths.h"

namespace kavu::bench {

namespace {

// With KAVU_BENCH_SAMPLES=<file>, every timed request is written there as it is measured:
// program, host's send, frame readable, host's return (ns on the driver's clock), so that a
// scheduler trace of the same run can be read request by request.
void recordSample(const std::string& program, Nanoseconds sent, Nanoseconds framed,
                  Nanoseconds returned) {
  // The initializer runs once, on the first call, so the environment is read a single time. An
  // unset or empty variable leaves null, and each later call returns at once.
  static std::ofstream* samples = [] {
    const char* path = std::getenv("KAVU_BENCH_SAMPLES");
    return path != nullptr && *path != '\0' ? new std::ofstream(path) : nullptr;
  }();
  if (samples == nullptr) return;
  *samples << program << ' ' << sent << ' ' << framed << ' ' << returned << '\n';
  // The stream is never deleted, so nothing else would write out its last buffered lines. Flushing
  // each one also keeps the file readable during the run.
  samples->flush();
}

}  // namespace

// Without `met` the row keeps the verdict it came with, usually empty, and goalsRow() passes over
// rows with an empty verdict.
void Benchmark::addRow(Row row, std::optional<bool> met) {
  if (met) row.verdict = *met ? "met" : "MISSED";
  rows_.push_back(std::move(row));
}

bool Benchmark::waitShown(const std::string& target) {
  if (host_->shown(target, kWindowTime)) return true;
  fault("the window of " + target + " did not come");
  return false;
}

// Both reference keyers run the same exe and differ only in their arguments, so callers must pass
// the very arguments the program was started with.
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
  // The arguments are copied, not moved, because findProcess() below needs them again.
  subject.process = std::make_unique<WineProcess>(program(exe), arguments, programOptions());
  // Frames already at the radio are not counted as answers: with 3 there, the first request waits
  // for index 3, the fourth frame.
  subject.framesDue = subject.end.frameCount();
  return waitShown(subject.target) && findProcess(subject, exe, arguments);
}

bool Benchmark::startKavu(Subject& kavu) {
  // kavu gets no arguments, so its port and radio address must be in the settings before the
  // process starts.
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

// A null process is a program that was not started, and is no fault. The pointer is cleared even
// when the program does not end, so a second call does nothing and a restart can fill it again.
void Benchmark::stopProgram(std::unique_ptr<WineProcess>& process, const std::string& target) {
  if (!process) return;
  // When the close request itself fails, the 15 s wait is skipped.
  if (!host_->close(target) || !process->waitForExit(15s)) {
    fault(target + " did not end when its window was closed");
  }
  process.reset();
}

// The send comes back before the wait for the frame begins, but the arrival carries its own time,
// so this order does not lengthen toWire. A failed send still waits up to kFrameTime for a frame.
bool Benchmark::timeRequest(Subject& subject, bool transmit, Timings& into) {
  const std::optional<SendTimes> times = host_->send(subject.target, 0, transmit ? 1 : 0);
  const std::optional<Arrival> arrival = subject.end.waitForFrame(subject.framesDue, kFrameTime);
  if (!times || !arrival || arrival->bytes != transmitFrame(kRadioAddress, transmit)) {
    fault(subject.name + ": request " + std::to_string(subject.framesDue) +
          (times ? " did not bring its frame" : " was not delivered"));
    // Start again from what has arrived. After a surplus frame the old index would point at a
    // stale frame, and each later request would be compared with its predecessor's.
    subject.framesDue = subject.end.frameCount();
    return false;
  }
  ++subject.framesDue;
  recordSample(subject.name, clock_->fromCounter(times->before), arrival->at,
               clock_->fromCounter(times->after));
  // Counter readings must go through the common clock before they are compared with the radio's
  // time. A send at 1,000,000 ns and a frame at 1,250,000 ns give 250 us.
  into.toWire.push_back(microseconds(arrival->at - clock_->fromCounter(times->before)));
  into.roundTrip.push_back(
      microseconds(clock_->fromCounter(times->after) - clock_->fromCounter(times->before)));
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
  // If either side has no samples, the row shows "-" for the ratio and gets no verdict, so it does
  // not count as a goal.
  const bool measured = ours.count > 0 && theirs.count > 0;
  for (const auto& [label, mine, other, limit] :
       {std::tuple{"p50", ours.p50, theirs.p50, goals.p50},
        std::tuple{"p99", ours.p99, theirs.p99, goals.p99}}) {
    // The goal is checked on the unrounded ratio: 120.4 us against 100 us prints as 1.20 but
    // misses a limit of 1.2.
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
  // Zero means no measurement here, which also keeps the division from a zero reference. The
  // goal's text and `atMost` are separate, so a caller must keep them in step; text alone is shown
  // but not judged.
  const bool measured = mine > 0 && other > 0;
  const double ratio = measured ? mine / other : 0;
  addRow({figure, microsecondCell(mine), referenceNote + microsecondCell(other),
          measured ? fixed(ratio, 2) : "-", goal, ""},
         measured && atMost ? std::optional<bool>(ratio <= *atMost) : std::nullopt);
}

// The last row says in one place whether every goal was met, and names the ones that were not.
void Benchmark::goalsRow() {
  // This must follow the last figure and precede the printing. Rows are counted before the summary
  // is added, so it does not count itself: 7 met of 9 gives "7 of 9" and "MISSED 2".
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

// Returns kSkipped when something needed to run is absent, 1 when any fault was recorded, and
// otherwise 0, even with goals missed. A host that does not answer ends the run with an exception.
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
  // programOptions() reads the display's name and the loader, so both must be set before the host
  // or any other program is started.
  display_.emplace();
  progress("Wine prefix " + winetest::winePrefix().string());
  loader_ = directLoader();
  details_.push_back(loader_ ? "programs: started by the 64-bit Wine loader itself, directly (" +
                                   loader_->string() + ")"
                             : "programs: started by wine, the default loader (a launcher "
                               "comes first)");
  host_.emplace(program("probe.exe"), programOptions());
  // This clears settings left in the prefix and is also the first proof that the host answers.
  if (!host_->clearSettings()) throw std::runtime_error("the host program does not answer");
  clock_ = CommonClock::calibrate(*host_, kClockExchanges);
  if (!clock_) throw std::runtime_error("the host program gives no clock readings");
  details_.push_back("clock: " + clock_->description());

  Subject kavu("kavu", "kavu");
  Subject keyer("reference keyer", "keyer");
  Subject full("full-duty reference keyer", "full");
  Subject window("empty window", "window");
  const std::string address = std::to_string(kRadioAddress);
  // The chain stops at the first program that fails and no figure in the block runs, since the
  // figures take these subjects as running. The stops below cope with those never started.
  if (startKavu(kavu) &&
      startProgram(keyer, "kavu-bench-keyer.exe",
                   {std::to_string(keyer.line.comPort()), address}) &&
      startProgram(full, "kavu-bench-keyer.exe",
                   {std::to_string(full.line.comPort()), address, "--full"}) &&
      startProgram(window, "kavu-bench-window.exe", {})) {
    for (Subject* subject : {&kavu, &full, &window}) {
      // The entries point at run()'s own local subjects, so they must not be used after it
      // returns.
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
    // This figure stops kavu and starts it anew, so its process and pid differ from here on.
    if (plan_.takes(11)) figureThroughServer(kavu);
  }
  // Figure 6 starts its own kavu and empty window under the same targets, so the long-lived ones
  // must be gone first, or the host could find the old windows.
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
  // Faults decide the exit code before missed goals are mentioned, and only the first is repeated
  // here; each was already written to stderr when it happened.
  if (!faults_.empty()) {
    std::cout << "\nkavu-bench: " << faults_.size() << " faults; the first: " << faults_.front()
              << '\n';
    return 1;
  }
  std::cout << "\nkavu-bench: every frame arrived\n";
  if (!missed_.empty()) std::cout << "kavu-bench: GOALS MISSED: " << missed_ << '\n';
  return 0;
}

}  // namespace kavu::bench
