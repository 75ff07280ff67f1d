#include "driver/server_end.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace kavu::bench {

ServerEnd::ServerEnd() {
  listen();
  thread_ = std::thread([this] { serve(); });
}

ServerEnd::~ServerEnd() {
  stop_ = true;
  thread_.join();
  if (listener_ >= 0) close(listener_);
}

void ServerEnd::listen() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (s >= 0) close(s);
    throw std::runtime_error("the rig server's end cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  listener_ = s;
}

void ServerEnd::goAway() {
  away_ = true;
  const int s = listener_.exchange(-1);
  if (s >= 0) close(s);
}

Nanoseconds ServerEnd::comeBack() {
  listen();
  away_ = false;
  return driverNow();
}

std::size_t ServerEnd::commandCount() const {
  const std::lock_guard lock(mutex_);
  return commands_.size();
}

std::optional<Command> ServerEnd::waitForCommand(std::size_t index,
                                                 std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, within, [&] { return commands_.size() > index; })) {
    return std::nullopt;
  }
  return commands_[index];
}

std::optional<Nanoseconds> ServerEnd::waitForConnection(Nanoseconds since,
                                                        std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, within, [&] { return accepted_ > since; })) return std::nullopt;
  return accepted_;
}

// One connection at a time, as kavu keeps one; a new one replaces it.
void ServerEnd::serve() {
  int client = -1;
  std::string line;
  while (!stop_) {
    if (away_ && client >= 0) {
      close(client);
      client = -1;
    }
    pollfd watched[2] = {{listener_.load(), POLLIN, 0}, {client, POLLIN, 0}};
    if (poll(watched, 2, 5) <= 0) continue;
    if ((watched[0].revents & POLLIN) != 0 && !away_) {
      const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        if (client >= 0) close(client);
        client = accepted;
        line.clear();
        const int yes = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        const std::lock_guard lock(mutex_);
        accepted_ = driverNow();
        changed_.notify_all();
      }
    }
    if (client < 0 || (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[512];
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    const Nanoseconds at = driverNow();
    if (got <= 0) {
      close(client);
      client = -1;
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      std::string answer = "RPRT -1\n";
      if (line == "\\chk_vfo") {
        answer = "0\n";
      } else if (line == "T 1" || line == "T 0") {
        answer = "RPRT 0\n";
        const std::lock_guard lock(mutex_);
        commands_.push_back({at, line == "T 1"});
        changed_.notify_all();
      }
      (void)send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      line.clear();
    }
  }
  if (client >= 0) close(client);
}

}  // namespace kavu::bench
