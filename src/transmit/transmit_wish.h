#pragma once
// What the transmit core asks of a link, as data: this radio, reached this way, to this state.
// Only a link turns a wish into its own wire form (the serial link: one CI-V frame; a rig
// server's link: the server's PTT command).

#include <cstdint>
#include <string>
#include <variant>

#include "link/link_choice.h"
#include "serial/line_settings.h"

namespace kavu {

// The way to a radio on the serial line: the COM port and the line settings a frame goes out at.
// A radio hears only frames at its own line speed, so both belong to where the radio is.
struct SerialRoute {
  std::int16_t port = 0;  // 1 = COM1
  LineSettings settings;

  friend bool operator==(const SerialRoute&, const SerialRoute&) = default;
};

// The way to a radio through a rig server (rigctld, flrig) that owns the radio's port.
struct ServerRoute {
  link::ServerAddress server;

  friend bool operator==(const ServerRoute&, const ServerRoute&) = default;
};

using Route = std::variant<SerialRoute, ServerRoute>;

// A radio that a transmit command can be sent to: its route, its CI-V address and ours (both 0
// through a rig server, which knows its radio).
struct TransmitTarget {
  Route route;
  std::uint8_t radio = 0;
  std::uint8_t controller = 0;

  friend bool operator==(const TransmitTarget&, const TransmitTarget&) = default;
};

struct TransmitWish {
  TransmitTarget target;
  bool transmit = false;

  friend bool operator==(const TransmitWish&, const TransmitWish&) = default;
};

// "COM5" for port 5: how the user sees a route.
[[nodiscard]] inline std::string portName(const SerialRoute& route) {
  return "COM" + std::to_string(route.port);
}

// "COM5", "rigctld 127.0.0.1:4532".
[[nodiscard]] inline std::string routeName(const Route& route) {
  if (const auto* server = std::get_if<ServerRoute>(&route))
    return link::serverName(server->server);
  return portName(std::get<SerialRoute>(route));
}

}  // namespace kavu
