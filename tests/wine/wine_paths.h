#pragma once
// Where the Wine harness finds the source tree, the Windows build and the project's Wine prefix.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavu::winetest {

[[nodiscard]] std::filesystem::path sourceDir();
// The Windows build's output directory (KAVU_WINDOWS_BUILD_DIR in the environment overrides the
// one configured in CMake).
[[nodiscard]] std::filesystem::path windowsBuildDir();
// The tests' own Wine prefix: KAVU_WINEPREFIX, else build/wineprefix-tests, which the harness
// then puts into its environment for scripts/wine-env.sh. Never build/wineprefix, the prefix of
// scripts/run.sh, where a user keeps kavu's settings and COM ports.
[[nodiscard]] std::filesystem::path winePrefix();
// Gives a suite the prefix build/<name> of its own, unless KAVU_WINEPREFIX names one; called
// before the suite starts its first Wine program.
void useOwnWinePrefix(const std::string& name);
// The environment of a Wine program in that prefix, as scripts/wine-env.sh defines it (the
// prefix, the debug channels, the DLL overrides, the architecture; the variables it removes are
// removed): this process's environment without `removed`, with `added` (NAME=value) over all.
// The script runs once per prefix and creates the prefix if it is missing; throws
// std::runtime_error when that fails.
[[nodiscard]] std::vector<std::string> wineEnvironment(const std::vector<std::string>& removed = {},
                                                       const std::vector<std::string>& added = {});

// Why a test that runs this Windows program under Wine cannot run here (no Windows build, no
// wine), or nullopt when it can.
[[nodiscard]] std::optional<std::string> whyWineCannotRun(const std::filesystem::path& program);

// The path as a Windows program under Wine names it (the Z: drive is the root).
[[nodiscard]] std::string windowsPath(const std::filesystem::path& path);

// Creates the prefix if it does not exist yet (once per prefix and process); false if that failed.
[[nodiscard]] bool prepareWinePrefix();

}  // namespace kavu::winetest
