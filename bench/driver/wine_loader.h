#pragma once
// How the benchmark starts its Windows programs, and which Linux process is the program.
//
// Debian's `wine` runs the 32-bit loader whenever wine32 is installed; given a 64-bit .exe, that
// loader starts `start.exe /exec`, which creates the program as another Linux process and waits
// for it. The benchmark would then time start.exe's detour at every start and read the CPU time
// and memory of start.exe instead of the program's. Where the 64-bit loader is found the
// benchmark starts each program with it directly (in the environment scripts/wine-env.sh
// defines, read once before anything is timed; no shell runs before a program), so that each
// program is the process that was started, as on Windows, and a start is timed from the loader
// on, for kavu and the empty window alike.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavu::bench {

// The 64-bit Wine loader, to start the programs with directly; nullopt where there is none.
[[nodiscard]] std::optional<std::filesystem::path> directLoader();

// The Linux process that runs `exe` with `arguments` in `prefix`: `started` itself when it is
// that program, else the newest process whose command line and Wine prefix match (the program a
// launcher created). nullopt when none is found.
[[nodiscard]] std::optional<pid_t> programProcess(pid_t started, const std::string& exe,
                                                  const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& prefix);

}  // namespace kavu::bench
