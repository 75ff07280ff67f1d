/*
 * Turns the stored link text into a LinkChoice and back. parseLinkChoice splits the text into
 * name, host and port, starts from that server's usual address and overwrites only what the text
 * gives. A text it cannot use ends in comPortBecause, so the caller gets the COM port and a
 * reason. parseEndpoint goes through the same parser, and linkText writes the form it reads.
 */
#include "link/link_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace kavu::link {
namespace {

constexpr std::size_t kMaxHostLength = 253;  // the longest DNS name

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Lengths must match too, so "rig" does not pass for "rigctld".
bool sameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
    // be.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool isHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

bool isIpv6Char(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

bool validHost(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  if (host.front() == '[') {
    // The shortest bracketed address is "[::]", four characters.
    if (host.size() < 4 || host.back() != ']') return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    return std::ranges::all_of(inner, isIpv6Char) && inner.find(':') != std::string_view::npos;
  }
  return std::ranges::all_of(host, isHostNameChar) && host.front() != '-' && host.front() != '.';
}

std::optional<std::uint16_t> portNumber(std::string_view text) {
  // Digits only, so "+80" and "-1" are refused. Five digits give at most 99999, so the conversion
  // below cannot overflow and its result needs no check.
  if (text.empty() || text.size() > 5 ||
      !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

LinkChoice comPortBecause(std::string_view text, std::string_view why) {
  LinkChoice choice;
  choice.problem = "Link \"" + std::string(text) + "\" " + std::string(why) +
                   "; kavu uses the COM port. Use rigctld, flrig, rigctld:HOST:PORT or "
                   "flrig:HOST:PORT.";
  return choice;
}

}  // namespace

LinkChoice parseLinkChoice(std::string_view stored) {
  const std::string_view text = trimmed(stored);
  if (text.empty()) return {};

  const std::size_t colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text as the name.
  const std::string_view name = text.substr(0, colon);
  const auto row = std::ranges::find_if(
      kServerKinds, [&](const ServerKind& kind) { return sameLetters(name, kind.name); });
  if (row == kServerKinds.end()) return comPortBecause(text, "names no rig server");
  ServerAddress server = usualServer(row->kind);

  if (colon != std::string_view::npos) {
    std::string_view endpoint = text.substr(colon + 1);
    // The port is after the last colon, unless that colon is inside an IPv6 address's brackets.
    const std::size_t lastColon = endpoint.rfind(':');
    const std::size_t bracket = endpoint.rfind(']');
    std::string_view host = endpoint;
    // "[::1]:4532" has its last colon at 5, after the bracket at 4, so a port follows. In "[::1]"
    // the last colon is at 2, before the bracket, so all of it is host and the usual port stays.
    if (lastColon != std::string_view::npos &&
        (bracket == std::string_view::npos || lastColon > bracket)) {
      host = endpoint.substr(0, lastColon);
      const auto port = portNumber(endpoint.substr(lastColon + 1));
      if (!port) return comPortBecause(text, "has no port number from 1 to 65535 after HOST:");
      server.port = *port;
    }
    // An empty host, as in "rigctld:" or "rigctld::4532", is refused here rather than replaced by
    // the default.
    if (!validHost(host)) return comPortBecause(text, "has no host name or address before :PORT");
    server.host = std::string(host);
  }
  LinkChoice choice;
  choice.kind = server.kind;
  choice.server = std::move(server);
  return choice;
}

ServerAddress usualServer(LinkKind kind) {
  return {kind, std::string(kDefaultServerHost), serverKind(kind).usualPort};
}

// An empty endpoint becomes "flrig:", which is a problem and not the usual address.
LinkChoice parseEndpoint(LinkKind kind, std::string_view endpoint) {
  return parseLinkChoice(std::string(serverKind(kind).name) + ":" + std::string(endpoint));
}

std::string endpointText(const ServerAddress& server) {
  return server.host + ":" + std::to_string(server.port);
}

std::string serverName(const ServerAddress& server) {
  return std::string(serverKind(server.kind).name) + " " + endpointText(server);
}

std::string linkText(const ServerAddress& server) {
  return std::string(serverKind(server.kind).name) + ":" + endpointText(server);
}

}  // namespace kavu::link
