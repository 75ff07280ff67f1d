#pragma once
// What a Linux process costs, from /proc: a program under Wine is one Linux process, and Wine's
// own threads in it count as the program's.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/common_clock.h"

namespace kavu::bench {

struct Usage {
  Nanoseconds cpu = 0;           // run time of all its threads that are alive
  std::uint64_t timeslices = 0;  // how often any of them was put on a processor: its wake-ups
};

[[nodiscard]] std::optional<Usage> usageOf(pid_t pid);
[[nodiscard]] Usage operator-(const Usage& later, const Usage& earlier);

// VmHWM and VmRSS of /proc/<pid>/status, in bytes.
[[nodiscard]] std::optional<std::uint64_t> peakResidentBytes(pid_t pid);
[[nodiscard]] std::optional<std::uint64_t> residentBytes(pid_t pid);

// The process's private memory (USS): Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup,
// in bytes; what it alone holds, without the libraries and mappings it shares.
[[nodiscard]] std::optional<std::uint64_t> privateBytes(pid_t pid);
// The part of it that is anonymous memory (Anonymous of smaps_rollup): the rest are pages of
// files (DLLs, fonts) that no other process maps just then, and they count as shared as soon as
// another process anywhere on the machine maps the same pages.
[[nodiscard]] std::optional<std::uint64_t> anonymousBytes(pid_t pid);

[[nodiscard]] std::string commandName(pid_t pid);

// The wineserver of that prefix: it works in a directory named after the prefix's device and
// inode numbers.
[[nodiscard]] std::optional<pid_t> wineServerOf(const std::filesystem::path& prefix);

}  // namespace kavu::bench
