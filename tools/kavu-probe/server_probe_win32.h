#pragma once
// Asks each usual rig server on this computer which radio it serves (server_probe.h), with every
// wait bounded: a connection of at most a second, an answer of at most two.

#include <vector>

#include "server_probe.h"

namespace kavu::probe {

[[nodiscard]] std::vector<FoundServer> findServers();

}  // namespace kavu::probe
