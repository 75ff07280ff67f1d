#include "driver/process_usage.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kavu::bench {
namespace {

namespace fs = std::filesystem;

// A "Name:  123 kB" field of a /proc file of the process, in bytes.
std::optional<std::uint64_t> kibField(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream in(line.substr(name.size() + 1));
    std::uint64_t kib = 0;
    if (in >> kib) return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> statusField(pid_t pid, const std::string& name) {
  return kibField(pid, "status", name);
}

}  // namespace

std::optional<Usage> usageOf(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  Usage usage;
  bool any = false;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    // "<run time ns> <wait time ns> <timeslices>"
    std::ifstream schedstat(task.path() / "schedstat");
    Nanoseconds cpu = 0, waited = 0;
    std::uint64_t slices = 0;
    if (!(schedstat >> cpu >> waited >> slices)) continue;
    usage.cpu += cpu;
    usage.timeslices += slices;
    any = true;
  }
  if (error || !any) return std::nullopt;
  return usage;
}

Usage operator-(const Usage& later, const Usage& earlier) {
  return {later.cpu - earlier.cpu, later.timeslices - earlier.timeslices};
}

std::optional<std::uint64_t> peakResidentBytes(pid_t pid) {
  return statusField(pid, "VmHWM");
}

std::optional<std::uint64_t> residentBytes(pid_t pid) {
  return statusField(pid, "VmRSS");
}

std::optional<std::uint64_t> privateBytes(pid_t pid) {
  const auto clean = kibField(pid, "smaps_rollup", "Private_Clean");
  const auto dirty = kibField(pid, "smaps_rollup", "Private_Dirty");
  if (!clean || !dirty) return std::nullopt;
  return *clean + *dirty;
}

std::optional<std::uint64_t> anonymousBytes(pid_t pid) {
  return kibField(pid, "smaps_rollup", "Anonymous");
}

std::string commandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::optional<pid_t> wineServerOf(const fs::path& prefix) {
  struct stat info {};
  if (stat(prefix.c_str(), &info) != 0) return std::nullopt;
  char directory[64];
  std::snprintf(directory, sizeof directory, "server-%llx-%llx",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (commandName(pid).rfind("wineserver", 0) != 0) continue;
    std::error_code unreadable;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
    if (!unreadable && cwd.filename() == directory) return pid;
  }
  return std::nullopt;
}

}  // namespace kavu::bench
