#include "driver/cpu_load.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wine/process.h"

extern char** environ;

namespace kavu::bench {

std::optional<ProcessorTime> machineProcessorTime() {
  std::ifstream stat("/proc/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  std::istringstream fields(line);
  std::string label;
  // user nice system idle iowait irq softirq steal (guest time is counted in user already)
  std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                steal = 0;
  if (!(fields >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) ||
      label != "cpu") {
    return std::nullopt;
  }
  const std::uint64_t busy = user + nice + system + irq + softirq + steal;
  return ProcessorTime{busy, busy + idle + iowait};
}

std::optional<double> busyShare(const std::optional<ProcessorTime>& before,
                                const std::optional<ProcessorTime>& after) {
  if (!before || !after || after->total <= before->total) return std::nullopt;
  return static_cast<double>(after->busy - before->busy) /
         static_cast<double>(after->total - before->total);
}

std::optional<CpuLoad> CpuLoad::start() {
  if (!winetest::onPath("stress-ng")) return std::nullopt;
  // --cpu 0: one worker per online core. The time limit ends it should the benchmark die.
  std::vector<std::string> words{"stress-ng", "--cpu", "0", "--quiet", "--timeout", "900s"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // Its words about being stopped early are not the benchmark's output.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, "stress-ng", &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  return CpuLoad(pid);
}

CpuLoad::~CpuLoad() {
  if (group_ <= 0) return;
  kill(-group_, SIGTERM);
  int status = 0;
  waitpid(group_, &status, 0);
  // Workers that outlived their parent go too.
  kill(-group_, SIGKILL);
}

}  // namespace kavu::bench
