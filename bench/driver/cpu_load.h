#pragma once
// Every core of the machine kept busy by stress-ng, for as long as the object lives: the load of a
// PC that decodes several digital-mode bands at once.

#include <sys/types.h>

#include <optional>

namespace kavu::bench {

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
