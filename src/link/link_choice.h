#pragma once
// The link kavu keys the radio through, as the user stores it (`Com\Link`): the COM port (absent
// or empty, the default), or a rig server that owns the radio's port and takes PTT commands over
// TCP: Hamlib's rigctld or flrig.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavu::link {

enum class LinkKind { ComPort, Rigctld, Flrig };

inline constexpr std::string_view kDefaultServerHost = "127.0.0.1";

// The rig servers kavu keys through, a row each: the name the user chooses and stores, and the
// port the server listens on unless it is told otherwise. A new kind of server is a row here and
// its session (server_session.h); the port list, the stored text and the status follow the rows.
struct ServerKind {
  LinkKind kind;
  std::string_view name;
  std::uint16_t usualPort;
};
inline constexpr std::array<ServerKind, 2> kServerKinds{{
    {LinkKind::Rigctld, "rigctld", 4532},
    {LinkKind::Flrig, "flrig", 12345},
}};

// The row of a server's kind; the first row for the COM port, which is no server.
[[nodiscard]] constexpr const ServerKind& serverKind(LinkKind kind) {
  for (const auto& row : kServerKinds) {
    if (row.kind == kind) return row;
  }
  return kServerKinds.front();
}

// A rig server: its protocol and where it listens.
struct ServerAddress {
  LinkKind kind = LinkKind::Rigctld;
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

struct LinkChoice {
  LinkKind kind = LinkKind::ComPort;
  ServerAddress server;  // only for a rig server
  // Not empty when the stored text names no link: what is wrong with it. The choice is then the
  // COM port, so that a mistyped value never leaves the station without a way to key.
  std::string problem;
};

// Reads a stored `Com\Link` text: "" (or blanks) = the COM port; "rigctld", "flrig" = that
// server on this computer at its usual port; "rigctld:HOST:PORT", "flrig:HOST:PORT" (or without
// ":PORT") = that server there. Names are taken in any case; blanks around the text are ignored.
// HOST is a name or IPv4 address of letters, digits, '-' and '.', or an IPv6 address in brackets.
[[nodiscard]] LinkChoice parseLinkChoice(std::string_view text);

// A server of this kind on this computer, at its usual port.
[[nodiscard]] ServerAddress usualServer(LinkKind kind);
// The HOST:PORT a user types for a server of this kind, read as parseLinkChoice reads it after
// the server's name.
[[nodiscard]] LinkChoice parseEndpoint(LinkKind kind, std::string_view endpoint);

// The HOST:PORT part as a user types it ("127.0.0.1:4532", "[::1]:4532").
[[nodiscard]] std::string endpointText(const ServerAddress& server);
// The server as the status names it: "rigctld 127.0.0.1:4532".
[[nodiscard]] std::string serverName(const ServerAddress& server);
// The text to store for the server: "rigctld:127.0.0.1:4532".
[[nodiscard]] std::string linkText(const ServerAddress& server);

}  // namespace kavu::link
