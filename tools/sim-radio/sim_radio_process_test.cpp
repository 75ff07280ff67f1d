// sim-radio as a process: the pty, the link, the printed lines and the signals, as a client such as
// kavu under Wine meets them. Every wait has a deadline.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kSimRadio = SIM_RADIO_PATH;
constexpr auto kDeadline = std::chrono::seconds(10);

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

// One run of sim-radio with its standard output read line by line.
class SimRadio {
 public:
  explicit SimRadio(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), std::string(kSimRadio));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdout_ = out[0];
  }
  ~SimRadio() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  bool started() const { return pid_ > 0; }
  void signal(int number) const { kill(pid_, number); }

  // The next line that starts with `prefix` (lines before it are passed over), or nothing.
  std::optional<std::string> waitForLine(std::string_view prefix) {
    const Clock::time_point deadline = Clock::now() + kDeadline;
    while (true) {
      while (nextLine_ < lines_.size()) {
        const std::string& line = lines_[nextLine_++];
        if (line.starts_with(prefix)) return line;
      }
      if (!readMore(deadline)) return std::nullopt;
    }
  }

  // Exit status once standard output has closed, or nothing.
  std::optional<int> waitForExit() {
    const Clock::time_point deadline = Clock::now() + kDeadline;
    while (readMore(deadline)) {
    }
    if (!closed_) return std::nullopt;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool readMore(Clock::time_point deadline) {
    pollfd watched{stdout_, POLLIN, 0};
    if (closed_ || poll(&watched, 1, remainingMs(deadline)) <= 0) return false;
    char buffer[4096];
    const ssize_t count = read(stdout_, buffer, sizeof buffer);
    if (count <= 0) {
      closed_ = true;
      return false;
    }
    partial_.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  bool closed_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
  std::size_t nextLine_ = 0;
};

// The client's end: the port as a program opens it, raw.
class Port {
 public:
  explicit Port(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios settings{};
    if (fd_ >= 0 && tcgetattr(fd_, &settings) == 0) {
      cfmakeraw(&settings);
      tcsetattr(fd_, TCSANOW, &settings);
    }
  }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  bool isOpen() const { return fd_ >= 0; }
  // The line speed, as a program sets it with SetCommState.
  bool setSpeed(speed_t speed) const {
    termios settings{};
    return tcgetattr(fd_, &settings) == 0 && cfsetspeed(&settings, speed) == 0 &&
           tcsetattr(fd_, TCSANOW, &settings) == 0;
  }
  bool send(const Bytes& bytes) const {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Up to `count` bytes, fewer when the deadline passes first.
  Bytes receive(std::size_t count) const {
    Bytes got;
    const Clock::time_point deadline = Clock::now() + kDeadline;
    while (got.size() < count && readSome(deadline, got)) {
    }
    return got;
  }
  // True once the other end has gone (end of file or an error), false at the deadline.
  bool waitForHangUp() const {
    const Clock::time_point deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      pollfd watched{fd_, POLLIN, 0};
      if (poll(&watched, 1, remainingMs(deadline)) <= 0) continue;
      std::uint8_t buffer[256];
      if (read(fd_, buffer, sizeof buffer) <= 0) return true;
    }
    return false;
  }

 private:
  bool readSome(Clock::time_point deadline, Bytes& got) const {
    pollfd watched{fd_, POLLIN, 0};
    if (poll(&watched, 1, remainingMs(deadline)) <= 0) return false;
    std::uint8_t buffer[256];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count <= 0) return false;
    got.insert(got.end(), buffer, buffer + count);
    return true;
  }
  int fd_;
};

class SimRadioProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "sim-radio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    link_ = (dir_ / "radio").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  bool linkExists() const {
    struct stat info {};
    return lstat(link_.c_str(), &info) == 0;
  }

  std::filesystem::path dir_;
  std::string link_;
};

const Bytes kTransmitOn = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};

TEST_F(SimRadioProcess, AnswersOnThePortPrintsTheFrameAndCleansUpOnSigterm) {
  SimRadio radio({"--link", link_, "--answer"});
  ASSERT_TRUE(radio.started());
  const std::optional<std::string> up = radio.waitForLine("PTY     ");
  ASSERT_TRUE(up);
  EXPECT_TRUE(up->ends_with(" at " + link_)) << *up;

  Port port(link_);
  ASSERT_TRUE(port.isOpen());
  ASSERT_TRUE(port.send(kTransmitOn));
  // Exactly the answer: a pty that echoed would put the frame itself first.
  EXPECT_EQ(port.receive(6), (Bytes{0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD}));
  EXPECT_TRUE(radio.waitForLine("TX ON   to 04 from E0   FE FE 04 E0 1C 00 01 FD   answered FB"));

  radio.signal(SIGTERM);
  EXPECT_EQ(radio.waitForExit(), 0);
  EXPECT_EQ(radio.lines().back(), "EXIT    SIGTERM after 1 frame");
  EXPECT_FALSE(linkExists());
}

TEST_F(SimRadioProcess, ReplugHangsUpTheClientAndComesBackBehindTheSameLink) {
  SimRadio radio({"--link", link_, "--away", "50"});
  ASSERT_TRUE(radio.waitForLine("PTY     "));
  {
    Port before(link_);
    ASSERT_TRUE(before.isOpen());
    radio.signal(SIGUSR1);
    EXPECT_TRUE(radio.waitForLine("GONE    "));
    EXPECT_TRUE(before.waitForHangUp());
  }
  ASSERT_TRUE(radio.waitForLine("PTY     "));
  Port after(link_);
  ASSERT_TRUE(after.isOpen());
  ASSERT_TRUE(after.send(kTransmitOn));
  EXPECT_TRUE(radio.waitForLine("TX ON   to 04 from E0"));

  radio.signal(SIGINT);
  EXPECT_EQ(radio.waitForExit(), 0);
  EXPECT_FALSE(linkExists());
}

// --baud: what the client sets on the pty is what the radio hears.
TEST_F(SimRadioProcess, AnswersOnlyWhileTheLineRunsAtItsBaudRate) {
  SimRadio radio({"--link", link_, "--answer", "--address", "0x94", "--baud", "19200"});
  ASSERT_TRUE(radio.waitForLine("PTY     "));
  Port port(link_);
  ASSERT_TRUE(port.isOpen());
  const Bytes readId = {0xFE, 0xFE, 0x00, 0xE0, 0x19, 0x00, 0xFD};

  ASSERT_TRUE(port.setSpeed(B9600));
  ASSERT_TRUE(port.send(readId));
  EXPECT_TRUE(
      radio.waitForLine("ID READ to 00 from E0   FE FE 00 E0 19 00 FD   not understood: "
                        "line at 9600 baud, radio at 19200"));

  ASSERT_TRUE(port.setSpeed(B19200));
  ASSERT_TRUE(port.send(readId));
  // Only the answer came: the request at 9600 got none.
  EXPECT_EQ(port.receive(8), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x19, 0x00, 0x94, 0xFD}));
  EXPECT_TRUE(
      radio.waitForLine("ID READ to 00 from E0   FE FE 00 E0 19 00 FD   answered 19 00 94"));
}

TEST_F(SimRadioProcess, LeavesAFileAtTheLinkPathAlone) {
  std::ofstream(link_) << "not ours";
  SimRadio radio({"--link", link_});
  EXPECT_EQ(radio.waitForExit(), 1);
  std::ifstream kept(link_);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not ours");
}

}  // namespace
