#include "wine/wine_paths.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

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

namespace {

std::string nameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

struct ScriptEnvironment {
  std::vector<std::string> set;    // NAME=value
  std::vector<std::string> unset;  // NAME
};

// Sources scripts/wine-env.sh (which creates the prefix under its lock when it is missing) and
// reads what it gives a Wine program. Its output goes through a file: Wine services that the
// prefix's set-up starts inherit it and would keep a pipe open while the server runs.
std::optional<ScriptEnvironment> readScriptEnvironment() {
  const std::filesystem::path script = sourceDir() / "scripts" / "wine-env.sh";
  char name[] = "/tmp/kavu-wine-env-XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) return std::nullopt;
  unlink(name);
  std::optional<int> status;
  try {
    const pid_t pid =
        spawn({{"bash", "-c", "source \"$0\" && kavu_wine_environment", script.string()},
               environmentWith({"DISPLAY"}, {}),
               {-1, file, -1},
               true});
    status = waitForExit(pid, std::chrono::minutes(3));
    if (!status) endProcess(pid, true, SIGKILL, std::chrono::seconds(5));
  } catch (const std::runtime_error&) {
  }
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(file, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  close(file);
  if (status != 0) return std::nullopt;
  ScriptEnvironment environment;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    (line.find('=') == std::string::npos ? environment.unset : environment.set).push_back(line);
  }
  return environment;
}

// Once per prefix: a suite may choose its own prefix before its first Wine program.
const std::optional<ScriptEnvironment>& scriptEnvironment() {
  static std::mutex mutex;
  static std::map<std::string, std::optional<ScriptEnvironment>> known;
  const std::string prefix = winePrefix().string();
  std::lock_guard lock(mutex);
  auto found = known.find(prefix);
  if (found == known.end()) found = known.emplace(prefix, readScriptEnvironment()).first;
  return found->second;
}

}  // namespace

std::vector<std::string> wineEnvironment(const std::vector<std::string>& removed,
                                         const std::vector<std::string>& added) {
  const auto& script = scriptEnvironment();
  if (!script) {
    throw std::runtime_error("scripts/wine-env.sh could not set up the Wine prefix " +
                             winePrefix().string());
  }
  std::vector<std::string> gone = removed;
  gone.insert(gone.end(), script->unset.begin(), script->unset.end());
  std::vector<std::string> entries;
  for (const std::string& entry : script->set) {
    bool overridden = false;
    for (const std::string& own : added) overridden = overridden || nameOf(own) == nameOf(entry);
    if (!overridden) entries.push_back(entry);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return environmentWith(gone, entries);
}

std::optional<std::string> whyWineCannotRun(const std::filesystem::path& program) {
  if (!std::filesystem::exists(program)) {
    return program.string() +
           " is missing: build the Windows preset first (cmake --preset windows && cmake --build "
           "--preset windows)";
  }
  if (!onPath("wine")) return "wine is not installed (scripts/setup.sh installs it)";
  return std::nullopt;
}

bool prepareWinePrefix() {
  return scriptEnvironment().has_value() && std::filesystem::exists(winePrefix() / "dosdevices");
}

std::string windowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace kavu::winetest
