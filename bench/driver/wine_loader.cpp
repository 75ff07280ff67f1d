#include "driver/wine_loader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "driver/process_usage.h"

namespace kavu::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLoaderCandidates[] = {"/usr/lib/wine/wine64", "/usr/lib64/wine/wine64",
                                             "/opt/wine-stable/bin/wine64"};

std::vector<std::string> nulSeparated(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  std::istringstream split(all);
  for (std::string part; std::getline(split, part, '\0');) parts.push_back(part);
  // Wine rewrites its command line in place and leaves the rest of the old one as empty parts.
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The program's file name as Wine puts it first on its command line (a Windows path).
bool namesProgram(const std::string& first, const std::string& exe) {
  const std::string name = lowerCase(first);
  const std::string wanted = lowerCase(exe);
  return name.size() >= wanted.size() &&
         name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0 &&
         (name.size() == wanted.size() || name[name.size() - wanted.size() - 1] == '\\' ||
          name[name.size() - wanted.size() - 1] == '/');
}

bool inPrefix(pid_t pid, const fs::path& prefix) {
  const std::string wanted = "WINEPREFIX=" + prefix.string();
  for (const std::string& entry : nulSeparated("/proc/" + std::to_string(pid) + "/environ")) {
    if (entry == wanted) return true;
  }
  return false;
}

bool runs(pid_t pid, const std::string& exe, const std::vector<std::string>& arguments) {
  const std::vector<std::string> line = nulSeparated("/proc/" + std::to_string(pid) + "/cmdline");
  return !line.empty() && namesProgram(line.front(), exe) &&
         std::equal(line.begin() + 1, line.end(), arguments.begin(), arguments.end());
}

}  // namespace

std::optional<fs::path> directLoader() {
  for (const char* candidate : kLoaderCandidates) {
    if (access(candidate, X_OK) == 0) return fs::path(candidate);
  }
  return std::nullopt;
}

std::optional<pid_t> programProcess(pid_t started, const std::string& exe,
                                    const std::vector<std::string>& arguments,
                                    const fs::path& prefix) {
  if (runs(started, exe, arguments)) return started;
  std::optional<pid_t> newest;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (!runs(pid, exe, arguments) || !inPrefix(pid, prefix)) continue;
    if (!newest || pid > *newest) newest = pid;
  }
  return newest;
}

}  // namespace kavu::bench
