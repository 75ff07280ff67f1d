/*
 * Finds rig servers by holding one short TCP exchange with each usual address on the loopback
 * interface, one after the other. The portable functions of server_probe.h supply the question,
 * tell when the answer is complete and read the radio's name from it, while the code here owns the
 * sockets and the waits. A server that fails at any step is left out without a message.
 */
#include "server_probe_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <optional>
#include <string>

namespace kavu::probe {
namespace {

constexpr long kConnectWaitMs = 1000;
constexpr auto kAnswerWait = std::chrono::milliseconds(2000);

timeval within(long milliseconds) {
  return {milliseconds / 1000, (milliseconds % 1000) * 1000};
}

// The server's whole answer to the question, or nullopt when nothing listens, it does not
// answer in time or its answer runs past the cap.
std::optional<std::string> ask(const link::ServerAddress& server, const std::string& question) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return std::nullopt;
  std::optional<std::string> answer;
  u_long nonBlocking = 1;
  // Makes connect return at once, so that the select below bounds the wait for it.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval wait = within(kConnectWaitMs);
  // Windows reports a refused connection in the failed set, which ends the wait early; select then
  // counts 1 too, hence the look at the writable set.
  if (select(0, nullptr, &writable, &failed, &wait) == 1 && FD_ISSET(s, &writable) &&
      send(s, question.data(), static_cast<int>(question.size()), 0) ==
          static_cast<int>(question.size())) {
    std::string received;
    // One deadline covers the whole answer: bytes that trickle in do not restart the two seconds.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (!answerComplete(server.kind, received) && received.size() <= kServerAnswerCap) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval step = within(static_cast<long>(left.count()));
      if (select(0, &readable, nullptr, nullptr, &step) != 1) break;
      char buffer[4096];
      const int got = recv(s, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    // The loop also ends on a time-out, a close or the cap, so both conditions are tested again.
    if (answerComplete(server.kind, received) && received.size() <= kServerAnswerCap) {
      answer = std::move(received);
    }
  }
  closesocket(s);
  return answer;
}

}  // namespace

std::vector<FoundServer> findServers() {
  std::vector<FoundServer> found;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return found;
  for (const link::ServerAddress& server : usualServers()) {
    const auto answer = ask(server, radioQuestion(server));
    if (!answer) continue;
    if (const auto radio = radioName(server.kind, *answer)) found.push_back({server, *radio});
  }
  WSACleanup();
  return found;
}

}  // namespace kavu::probe
