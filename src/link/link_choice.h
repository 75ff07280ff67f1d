#pragma once
// The link kavu keys the radio through, as the user stores it (`Com\Link`): the COM port (absent
// or empty, the default), or a rig server that owns the radio's port and takes PTT commands over
// TCP: Hamlib's rigctld or flrig.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavu::link {

enum class LinkKind { ComPort, Rigctld, Flrig };

inline constexpr std::string_view kDefaultServerHost = "127.0.0.1";
inline constexpr std::uint16_t kRigctldDefaultPort = 4532;
inline constexpr std::uint16_t kFlrigDefaultPort = 12345;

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

// The HOST:PORT part as a user types it ("127.0.0.1:4532", "[::1]:4532").
[[nodiscard]] std::string endpointText(const ServerAddress& server);
// The server as the status names it: "rigctld 127.0.0.1:4532".
[[nodiscard]] std::string serverName(const ServerAddress& server);
// The text to store for the server: "rigctld:127.0.0.1:4532".
[[nodiscard]] std::string linkText(const ServerAddress& server);

}  // namespace kavu::link
