#include "wine/wine_paths.h"

#include <cstdlib>
#include <mutex>

#include "wine/process.h"

namespace kavu::winetest {
namespace {

std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::filesystem::path(value) : fallback;
}

}  // namespace

std::filesystem::path sourceDir() {
  return KAVU_SOURCE_DIR;
}

std::filesystem::path windowsBuildDir() {
  return fromEnvironment("KAVU_WINDOWS_BUILD_DIR", KAVU_WINDOWS_BUILD_DIR);
}

std::filesystem::path winePrefix() {
  // The Wine programs the harness starts learn the prefix from the environment too
  // (scripts/wine-env.sh), so the default is put there before the first of them starts.
  static std::once_flag once;
  std::call_once(once, [] {
    const char* chosen = std::getenv("KAVU_WINEPREFIX");
    if (chosen != nullptr && *chosen != '\0') return;
    const auto own = sourceDir() / "build" / "wineprefix-tests";
    setenv("KAVU_WINEPREFIX", own.c_str(), 1);
  });
  return std::getenv("KAVU_WINEPREFIX");
}

void useOwnWinePrefix(const std::string& name) {
  const char* chosen = std::getenv("KAVU_WINEPREFIX");
  if (chosen != nullptr && *chosen != '\0') return;
  const auto prefix = sourceDir() / "build" / name;
  setenv("KAVU_WINEPREFIX", prefix.c_str(), 1);
}

std::filesystem::path wineRunScript() {
  return sourceDir() / "scripts" / "wine-run.sh";
}

std::vector<std::string> wineEnvironment() {
  const char* debug = std::getenv("WINEDEBUG");
  const char* arch = std::getenv("KAVU_WINEARCH");
  return {"WINEPREFIX=" + winePrefix().string(),
          std::string("WINEDEBUG=") + (debug != nullptr && *debug != '\0' ? debug : "-all"),
          "WINEDLLOVERRIDES=mscoree,mshtml=",
          std::string("WINEARCH=") + (arch != nullptr && *arch != '\0' ? arch : "win64")};
}

std::optional<std::string> whyWineCannotRun(const std::filesystem::path& program) {
  if (!std::filesystem::exists(program)) {
    return program.string() +
           " is missing: build the Windows preset first (cmake --preset windows && cmake --build "
           "--preset windows)";
  }
  if (!onPath("wine")) return "wine is not installed (scripts/setup.sh installs it)";
  if (!std::filesystem::exists(wineRunScript())) return wineRunScript().string() + " is missing";
  return std::nullopt;
}

bool prepareWinePrefix() {
  (void)winePrefix();  // chooses it for the script below
  static std::once_flag once;
  static bool prepared = false;
  std::call_once(once, [] {
    // Sourcing the environment script creates the prefix under its lock when it is missing.
    std::string script = (sourceDir() / "scripts" / "wine-env.sh").string();
    auto status = runToEnd({"bash", "-c", "source \"$0\"", script},
                           environmentWith({"DISPLAY"}, {}), std::chrono::minutes(3));
    prepared = status == 0 && std::filesystem::exists(winePrefix() / "dosdevices");
  });
  return prepared;
}

std::string windowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace kavu::winetest
