// sim-radio: plays an Icom radio on a pseudo-terminal, for trying kavu without a radio.
//
//   sim-radio [--link PATH] [--device PATH] [--address N] [--echo] [--answer] [--flood BYTES]
//             [--seed N] [--replug-after MS] [--away MS] [--quiet] [--log FILE] [--baud B]
//             [--no-transmit-command]
//
// It creates a pty and offers its slave as the serial port; --device PATH opens an existing tty or
// pty slave instead. --link PATH puts a symlink to the port at PATH (replacing a stale symlink,
// never anything else) and removes it at exit. --address (default 4, decimal or 0x hex), --echo
// and --answer set the bus behaviour of civ_bus.h; --no-transmit-command plays an older radio
// that refuses the transmit command (with --answer, FA to every 1C 00). --flood BYTES sends that
// many random bytes (from --seed, default 1) once the line is up, behind any echo or answer.
// --replug-after MS and each SIGUSR1 take the line away: the pty is closed and the link removed,
// and after --away MS (default 500) a new pty appears behind the same link (a --device is opened
// again).
// --baud B is the radio's CI-V baud rate: it understands frames only while the line runs at B, as
// the program at the other end has set it (a pty keeps the speed set on its slave; it is read
// from the terminal's settings at each arrival); at any other speed it stays silent, as a radio
// does that hears its requests garbled. The echo of a one-wire bus is electrical and comes back
// at any speed.
//
// Every frame that arrives is printed as one line (the form is described in civ_bus.h). The
// program's own lines use the same form:
//
//   PTY     /dev/pts/7                  the line is up (pty slave, or the --device path)
//   PTY     /dev/pts/7 at /tmp/radio    ... and the --link symlink points at it
//   GONE    /dev/pts/7                  the line went away (--replug-after or SIGUSR1)
//   FLOOD   sent 1000 random bytes      --flood has sent all its bytes
//   EXIT    SIGTERM after 12 frames     the last line, on SIGINT, SIGTERM or SIGHUP ("1 frame")
//
// --quiet leaves the frame lines out of standard output (the PTY, GONE, FLOOD and EXIT lines stay,
// so a script still learns the path); --log FILE gets every line, whatever --quiet says. Lines are
// flushed as they are written. Exit status: 0 after a signal, 1 when the line fails, 2 for usage.

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "civ_bus.h"
#include "sim_line.h"
#include "sim_options.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kavu::sim;

// Long enough for the bytes of one frame, sent in pieces, to count as one burst.
constexpr Milliseconds kQuietBeforeNoiseLine{100};

// Frame lines and the program's own lines, to standard output and the log, flushed at once.
class Printer {
 public:
  Printer(bool quiet, std::ofstream log) : quiet_(quiet), log_(std::move(log)) {}

  void frameLine(const std::string& line) {
    if (!quiet_) std::cout << line << std::endl;
    toLog(line);
  }
  void statusLine(const std::string& kind, const std::string& details) {
    std::string line = kind;
    line.resize(7, ' ');
    line += ' ' + details;
    std::cout << line << std::endl;
    toLog(line);
  }

 private:
  void toLog(const std::string& line) {
    if (log_.is_open()) log_ << line << std::endl;
  }
  bool quiet_;
  std::ofstream log_;
};

class Simulator {
 public:
  Simulator(Options options, Printer& printer)
      : options_(std::move(options)),
        printer_(printer),
        bus_(options_.bus),
        random_(options_.seed),
        floodLeft_(options_.flood) {}

  int run();

 private:
  bool bringLineUp();
  void takeLineDown();
  int pollTimeoutMs() const;
  [[nodiscard]] bool readLine();
  [[nodiscard]] bool writeLine();
  void refillFlood();
  void report(const BusOutput& out);
  int finish(int signal);

  Options options_;
  Printer& printer_;
  CivBus bus_;
  std::mt19937 random_;
  unsigned long long floodLeft_;
  unsigned long long floodSent_ = 0;
  unsigned long long frames_ = 0;
  std::optional<Line> line_;
  std::string linkTarget_;
  Bytes pending_;
  Bytes flood_;
  std::optional<Clock::time_point> replugAt_;
  std::optional<Clock::time_point> backAt_;
};

bool Simulator::bringLineUp() {
  std::string error;
  line_ = options_.device.empty() ? openPty(error) : openDevice(options_.device, error);
  if (line_ && !options_.link.empty() && !pointLinkAt(options_.link, line_->path, error)) {
    line_.reset();
  }
  if (!line_) {
    std::cerr << "sim-radio: " << error << '\n';
    return false;
  }
  linkTarget_ = line_->path;
  printer_.statusLine("PTY",
                      options_.link.empty() ? line_->path : line_->path + " at " + options_.link);
  return true;
}

void Simulator::takeLineDown() {
  report(bus_.lineLost());
  if (!options_.link.empty()) removeLinkIfOurs(options_.link, linkTarget_);
  printer_.statusLine("GONE", line_->path);
  line_.reset();
  pending_.clear();
  flood_.clear();
}

int Simulator::pollTimeoutMs() const {
  const Clock::time_point now = Clock::now();
  Milliseconds timeout = kQuietBeforeNoiseLine;
  for (const auto& deadline : {replugAt_, backAt_}) {
    if (deadline) {
      timeout = std::min(timeout, std::chrono::duration_cast<Milliseconds>(*deadline - now));
    }
  }
  return static_cast<int>(std::max<Milliseconds::rep>(timeout.count(), 0));
}

bool Simulator::readLine() {
  std::uint8_t buffer[4096];
  const ssize_t count = ::read(line_->fd.get(), buffer, sizeof buffer);
  if (count > 0) {
    // The program at the other end sets the speed on the slave; the pty keeps it there.
    bus_.setLineSpeed(baudOf(line_->heldSlave.valid() ? line_->heldSlave.get() : line_->fd.get()));
    report(bus_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count))));
    return true;
  }
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  std::cerr << "sim-radio: " << line_->path << " hung up\n";
  return false;
}

void Simulator::refillFlood() {
  if (!flood_.empty() || floodLeft_ == 0) return;
  const auto chunk = static_cast<std::size_t>(std::min<unsigned long long>(floodLeft_, 4096));
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < chunk; ++i)
    flood_.push_back(static_cast<std::uint8_t>(byte(random_)));
  floodLeft_ -= chunk;
}

// Echo and answers go first; the flood fills the line when there is nothing else to send.
bool Simulator::writeLine() {
  if (pending_.empty()) refillFlood();
  const bool flooding = pending_.empty();
  Bytes& queue = flooding ? flood_ : pending_;
  if (queue.empty()) return true;
  const ssize_t count = ::write(line_->fd.get(), queue.data(), queue.size());
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (count < 0) {
    std::cerr << "sim-radio: cannot write to " << line_->path << ": " << lastError() << '\n';
    return false;
  }
  queue.erase(queue.begin(), queue.begin() + count);
  if (flooding) {
    floodSent_ += static_cast<unsigned long long>(count);
    if (flood_.empty() && floodLeft_ == 0) {
      printer_.statusLine("FLOOD", "sent " + std::to_string(floodSent_) + " random bytes");
    }
  }
  return true;
}

void Simulator::report(const BusOutput& out) {
  frames_ += out.frames.size();
  for (const std::string& line : out.lines) printer_.frameLine(line);
  if (line_) pending_.insert(pending_.end(), out.send.begin(), out.send.end());
}

int Simulator::finish(int signal) {
  report(bus_.flush());
  if (line_ && !options_.link.empty()) removeLinkIfOurs(options_.link, linkTarget_);
  const char* noun = frames_ == 1 ? " frame" : " frames";
  printer_.statusLine("EXIT",
                      std::string(signalName(signal)) + " after " + std::to_string(frames_) + noun);
  return 0;
}

int Simulator::run() {
  const Fd signals = blockAndWatchSignals();
  if (!signals.valid()) {
    std::cerr << "sim-radio: cannot watch signals: " << lastError() << '\n';
    return 1;
  }
  if (!bringLineUp()) return 1;
  if (options_.replugAfter) replugAt_ = Clock::now() + *options_.replugAfter;

  while (true) {
    pollfd watched[2] = {{signals.get(), POLLIN, 0}, {-1, 0, 0}};
    if (line_) {
      const bool sending = !pending_.empty() || !flood_.empty() || floodLeft_ > 0;
      watched[1] = {line_->fd.get(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    }
    const int ready = ::poll(watched, 2, pollTimeoutMs());
    if (ready < 0 && errno != EINTR) {
      std::cerr << "sim-radio: poll: " << lastError() << '\n';
      return 1;
    }
    if (watched[0].revents & POLLIN) {
      const std::optional<int> signal = takeSignal(signals.get());
      if (signal == SIGUSR1 && line_) {
        replugAt_ = Clock::now();
      } else if (signal && *signal != SIGUSR1) {
        return finish(*signal);
      }
    }
    if (line_ && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readLine()) return 1;
    if (line_ && (watched[1].revents & POLLOUT) && !writeLine()) return 1;
    if (ready == 0) report(bus_.flush());

    const Clock::time_point now = Clock::now();
    if (line_ && replugAt_ && now >= *replugAt_) {
      takeLineDown();
      replugAt_.reset();
      backAt_ = now + options_.away;
    }
    if (!line_ && backAt_ && now >= *backAt_) {
      backAt_.reset();
      if (!bringLineUp()) backAt_ = now + options_.away;  // the device may come back later
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) return 2;
  std::ofstream log;
  if (!options->log.empty()) {
    log.open(options->log, std::ios::out | std::ios::trunc);
    if (!log) {
      std::cerr << "sim-radio: cannot write " << options->log << '\n';
      return 2;
    }
  }
  Printer printer(options->quiet, std::move(log));
  return Simulator(*options, printer).run();
}
