/*
 * Picks the protocol for a new connection: Flrig gets a session built with its address, any other
 * kind a rigctld session.
 */
#include "link/server_session.h"

#include "link/flrig_session.h"
#include "link/rigctld_session.h"

namespace kavu::link {

std::unique_ptr<ServerSession> newSession(const ServerAddress& server) {
  switch (server.kind) {
    case LinkKind::Flrig:
      return std::make_unique<FlrigSession>(server);
    case LinkKind::Rigctld:
    case LinkKind::ComPort:
      break;
  }
  return std::make_unique<RigctldSession>();
}

}  // namespace kavu::link
