#include "driver/rigctld.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "wine/process.h"

namespace kavu::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kIc7300Model = 3073;
constexpr auto kStartTime = 20s;

// A loopback port that is free now; rigctld binds it a moment later.
int freeLoopbackPort() {
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (probe >= 0) ::close(probe);
  if (port == 0) throw std::runtime_error("rigctld: no free loopback port");
  return port;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

bool Rigctld::available() {
  return winetest::onPath("rigctld");
}

Rigctld::Rigctld(const std::filesystem::path& device, int address,
                 const std::filesystem::path& log) {
  const int port = freeLoopbackPort();
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ =
      winetest::spawn({{"rigctld", "-m", std::to_string(kIc7300Model), "-r", device.string(), "-c",
                        std::to_string(address), "-T", "127.0.0.1", "-t", std::to_string(port)},
                       winetest::environmentWith({}, {}),
                       {-1, logFd, logFd},
                       true});
  if (logFd >= 0) ::close(logFd);
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while ((socket_ = connectTo(port)) < 0) {
    if (std::chrono::steady_clock::now() > deadline || winetest::hasEnded(pid_, 0ms)) {
      winetest::endProcess(pid_, true, SIGTERM, 2s);
      pid_ = -1;
      throw std::runtime_error("rigctld did not come up; see " + log.string());
    }
    std::this_thread::sleep_for(20ms);
  }
}

Rigctld::~Rigctld() {
  if (socket_ >= 0) ::close(socket_);
  if (pid_ > 0) winetest::endProcess(pid_, true, SIGTERM, 2s);
}

bool Rigctld::send(std::string_view command) {
  std::string line(command);
  line += '\n';
  std::string_view rest(line);
  while (!rest.empty()) {
    const ssize_t n = ::send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> Rigctld::readLine(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wanted{socket_, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace kavu::bench
