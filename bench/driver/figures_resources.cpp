// Figures 4, 7 and 9: what the programs cost when idle, on disk and in memory.

#include "driver/benchmark.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "driver/process_usage.h"
#include "wine/wine_paths.h"

namespace kavu::bench {

namespace {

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

}  // namespace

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
  // else runs (the common controls, when only one program maps them: some 1.3 MiB).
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
    addRow(
        {"9. private memory (USS), both with common controls 6 (MiB)", mib(kavuAfter.privateBytes),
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

}  // namespace kavu::bench
