#pragma once
// Every core of the machine kept busy by stress-ng, for as long as the object lives: the load of a
// PC that decodes several digital-mode bands at once.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kavu::bench {

// The machine's processor time so far, all cores together (the first line of /proc/stat, in
// clock ticks): what a figure's load can be checked against, since stress-ng that starts but
// does not get the cores would leave the figure measuring a quiet machine.
struct ProcessorTime {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};
[[nodiscard]] std::optional<ProcessorTime> machineProcessorTime();

// The share of the processors' time between two readings that was busy, 0 to 1.
[[nodiscard]] std::optional<double> busyShare(const std::optional<ProcessorTime>& before,
                                              const std::optional<ProcessorTime>& after);

class CpuLoad {
 public:
  // nullopt when stress-ng is not installed or does not start.
  [[nodiscard]] static std::optional<CpuLoad> start();
  ~CpuLoad();
  CpuLoad(CpuLoad&& other) noexcept : group_(other.group_) { other.group_ = -1; }
  CpuLoad& operator=(CpuLoad&&) = delete;
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  explicit CpuLoad(pid_t group) : group_(group) {}
  pid_t group_ = -1;  // stress-ng and its workers, in a process group of their own
};

}  // namespace kavu::bench
