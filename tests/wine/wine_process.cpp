#include "wine/wine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "wine/process.h"
#include "wine/wine_paths.h"

namespace kavu::winetest {
namespace {

constexpr auto kTimeToEndAfterInputCloses = std::chrono::seconds(5);

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("WineProcess: pipe2 failed");
  return {fds[0], fds[1]};
}

}  // namespace

WineProcess::WineProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
                         Options options) {
  std::vector<std::string> argv{options.loader ? options.loader->string() : "wine",
                                program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> added = options.extraEnvironment;
  if (options.display) added.push_back("DISPLAY=" + *options.display);
  const std::vector<std::string> environment = wineEnvironment(
      options.display ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY"}, added);

  int log = open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("WineProcess: cannot open " + options.log.string());
  Pipe toProgram = makePipe();
  Pipe fromProgram = makePipe();
  try {
    pid_ = spawn({argv, environment, {toProgram.read, fromProgram.write, log}, true});
  } catch (...) {
    for (int fd : {toProgram.read, toProgram.write, fromProgram.read, fromProgram.write, log})
      close(fd);
    throw;
  }
  close(toProgram.read);
  close(fromProgram.write);
  close(log);
  input_ = toProgram.write;
  output_ = fromProgram.read;
  // A program that has ended must not kill the test with SIGPIPE when it is written to.
  signal(SIGPIPE, SIG_IGN);
}

WineProcess::~WineProcess() {
  closeInput();
  if (!exitStatus_) {
    // Whether or not it ended by itself, SIGKILL to the group takes whatever it left there.
    [[maybe_unused]] bool ended = hasEnded(pid_, kTimeToEndAfterInputCloses);
    endProcess(pid_, true, SIGKILL, std::chrono::seconds(5));
  }
  if (output_ >= 0) close(output_);
}

bool WineProcess::writeLine(std::string_view line) {
  if (input_ < 0) return false;
  std::string text(line);
  text += '\n';
  std::string_view rest(text);
  while (!rest.empty()) {
    ssize_t n = ::write(input_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> WineProcess::readLine(std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_ < 0) return std::nullopt;
    pollfd wanted{output_, POLLIN, 0};
    int ready = poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // the program closed its stdout
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> WineProcess::ask(std::string_view line,
                                            std::chrono::milliseconds within) {
  if (!writeLine(line)) return std::nullopt;
  return readLine(within);
}

void WineProcess::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::optional<int> WineProcess::waitForExit(std::chrono::milliseconds within) {
  if (exitStatus_) return exitStatus_;
  if (!hasEnded(pid_, within)) return std::nullopt;
  // Kill what the program may have left in its group, then reap it.
  kill(-pid_, SIGKILL);
  exitStatus_ = kavu::winetest::waitForExit(pid_, std::chrono::seconds(5));
  if (!exitStatus_) exitStatus_ = -1;
  return exitStatus_;
}

}  // namespace kavu::winetest
