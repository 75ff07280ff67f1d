/*
 * Starts, stops and questions the servers that the rig server tests connect to. Rigctld and Flrig
 * run real programs: start() ends an earlier process, spawns a new one and polls the port until a
 * connection succeeds, and kill() ends it without warning but keeps what a restart needs.
 * BadServer runs inside the test process, on a listening socket and, for the flood, a thread.
 * Keying is checked past kavu, through askLine() for rigctld and through the simulated radio's log
 * for flrig.
 */
#include "wine/rig_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wine/eventually.h"
#include "wine/process.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

// Port and address go in network byte order. Port 0 asks the system to choose a free one at
// bind().
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Gives a connected socket that the caller must close, or -1. Close-on-exec keeps it out of the
// servers spawned by this process.
int connectedSocket(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const sockaddr_in address = loopback(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

std::uint16_t freeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  // After binding to port 0, getsockname() tells which port the system chose.
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  close(s);
  return ntohs(address.sin_port);
}

// Uses a new connection for each question. Gives nullopt if the connection fails, the line cannot
// be sent whole, or no complete line comes within about 10 s.
std::optional<std::string> askLine(std::uint16_t port, const std::string& line) {
  const int s = connectedSocket(port);
  if (s < 0) return std::nullopt;
  const std::string sent = line + "\n";
  std::optional<std::string> answer;
  // MSG_NOSIGNAL turns a connection closed by the server into an error here; otherwise SIGPIPE
  // would end the test program.
  if (send(s, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size())) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    pollfd watched{s, POLLIN, 0};
    // Waits in slices of 200 ms so that the deadline is looked at even when the server stays
    // silent.
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           poll(&watched, 1, 200) >= 0) {
      if ((watched.revents & POLLIN) == 0) continue;
      char buffer[256];
      const ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    // Gives the first line without its newline and drops the rest: "RPRT 0\n" becomes "RPRT 0". A
    // piece without a newline is no answer.
    if (got.find('\n') != std::string::npos) answer = got.substr(0, got.find('\n'));
  }
  close(s);
  return answer;
}

// wantsVfo_ searches the member, since the parameter has been moved from. This relies on
// arguments_ being declared before wantsVfo_.
Rigctld::Rigctld(std::vector<std::string> arguments, std::uint16_t port)
    : arguments_(std::move(arguments)),
      port_(port),
      wantsVfo_(std::find(arguments_.begin(), arguments_.end(), "--vfo") != arguments_.end()) {}

bool Rigctld::start() {
  // Makes start() a restart as well: an earlier process must be gone before the new one can take
  // the same port.
  kill();
  std::vector<std::string> argv = {"rigctld", "-T", "127.0.0.1", "-t", std::to_string(port_)};
  argv.insert(argv.end(), arguments_.begin(), arguments_.end());
  pid_ = spawn({argv, environmentWith({}, {}), {-1, -1, -1}, true});
  return eventually(
      [&] {
        const int s = connectedSocket(port_);
        if (s >= 0) close(s);
        return s >= 0;
      },
      20s);
}

void Rigctld::kill() {
  if (pid_ > 0) endProcess(pid_, true, SIGKILL, 1s);
  // Makes a second call do nothing, as when the destructor follows an explicit kill().
  pid_ = -1;
}

std::optional<std::string> Rigctld::ptt() const {
  return askLine(port_, wantsVfo_ ? "t currVFO" : "t");
}

namespace {

// Waits for the machine-wide lock of `name`; the descriptor that holds it, -1 if none can be had.
int machineLock(const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  // The lock lasts while this open file does. Without close-on-exec, a spawned flrig would inherit
  // it and hold the lock after the test has closed its own descriptor.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // Blocks until the present holder lets go; a signal only interrupts the wait, so it is taken up
  // again.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

Flrig::Flrig(const std::filesystem::path& simRadio, const std::filesystem::path& folder)
    : portLock_(machineLock("kavu-tests-flrig-" + std::to_string(kPort) + ".lock")),
      folder_(folder) {
  if (portLock_ < 0) throw std::runtime_error("flrig's port cannot be locked for this run");
  // Leftovers would mislead: an old log would report an old transmit state.
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  const auto link = folder_ / "radio";
  // The address must equal the CIV value in the radio's preferences below, or flrig and the
  // simulated radio would not talk to each other.
  radio_ = spawn({{simRadio.string(), "--link", link.string(), "--address", "148", "--answer",
                   "--quiet", "--log", (folder_ / "radio.log").string()},
                  environmentWith({}, {}),
                  {-1, -1, -1},
                  true});
  // exists() follows the link, so this is true only once the pseudo-terminal behind it is there
  // too.
  if (!eventually([&] { return std::filesystem::exists(link); }, 20s)) {
    throw std::runtime_error("sim-radio made no pseudo-terminal");
  }
  const std::string device = std::filesystem::canonical(link).string();
  const auto prefs = [&](const std::string& application, const std::string& entries) {
    std::ofstream(folder_ / (application + ".prefs"))
        << "; FLTK preferences file format 1.0\n; vendor: w1hkj.com\n; application: " << application
        << "\n\n[.]\n\n"
        << entries;
  };
  // The radio's file needs the version line too, or flrig ignores it and starts in test mode.
  prefs("flrig", "version:1.4.7\nxcvr_name:IC-7300\nxmlport:12345\n");
  // The file's name must be the xcvr_name given above. With ptt_via_cat, keying reaches the
  // simulated radio as commands, which it can log.
  prefs("IC-7300", "version:1.4.7\nxcvr_serial_port:" + device +
                       "\ncomm_baudrate:6\nptt_via_cat:1\nCIV:148\n");
}

Flrig::~Flrig() {
  // flrig goes first, then its radio, and the lock last, so that a waiting test run finds the port
  // free.
  kill();
  if (radio_ > 0) endProcess(radio_, true, SIGTERM, 2s);
  close(portLock_);
}

bool Flrig::start(const std::string& display) {
  kill();
  flrig_ = spawn({{"flrig", "--config-dir", folder_.string() + "/"},
                  environmentWith({"DISPLAY"}, {"DISPLAY=" + display}),
                  {-1, -1, -1},
                  true});
  return eventually(
      [&] {
        const int s = connectedSocket(kPort);
        if (s >= 0) close(s);
        return s >= 0;
      },
      40s);
}

void Flrig::kill() {
  if (flrig_ > 0) endProcess(flrig_, true, SIGKILL, 1s);
  flrig_ = -1;
}

// Reads the whole log each time and lets the last match win: TX ON followed by TX OFF gives "off".
// A missing log gives "".
std::string Flrig::radioTransmit() const {
  std::ifstream log(folder_ / "radio.log");
  std::string line;
  std::string state;
  while (std::getline(log, line)) {
    if (line.starts_with("TX ON ")) state = "on";
    if (line.starts_with("TX OFF ")) state = "off";
  }
  return state;
}

BadServer::BadServer(Kind kind) : kind_(kind) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the bad server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // The silent one never even accepts: the system completes each connection, and nothing more.
  if (kind_ == Kind::Flood) thread_ = std::thread([this] { serve(); });
}

BadServer::~BadServer() {
  // The thread must have ended before the listener is closed, because it still polls it. A silent
  // server has no thread to join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  close(listener_);
}

void BadServer::serve() {
  std::vector<int> clients;
  std::string noise;
  // A fixed pattern, the same in every run: the bytes for i = 0, 1 and 7 are 0, 73 and (511 + 1) &
  // 0xFF = 0.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 73 + i / 7) & 0xFF);
  while (!stop_) {
    pollfd watched{listener_, POLLIN, 0};
    // The 5 ms wait paces the flood and bounds how long the destructor waits for stop_ to be seen.
    if (poll(&watched, 1, 5) > 0) {
      // Non-blocking, so that a client which stops reading cannot hold up the others or the join
      // in the destructor.
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) clients.push_back(client);
    }
    // Failed or partial sends are ignored: noise needs no continuity, and clients that have left
    // stay in the list until the end.
    for (int client : clients) (void)send(client, noise.data(), noise.size(), MSG_NOSIGNAL);
  }
  for (int client : clients) close(client);
}

}  // namespace kavu::winetest
