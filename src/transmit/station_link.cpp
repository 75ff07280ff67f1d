/*
 * Sends each wish by the route in its target, while the chosen server decides only what route()
 * reports and what counts as the own route. Server links come from linkTo(), which keeps one per
 * address in servers_.
 */
#include "transmit/station_link.h"

namespace kavu {

void StationLink::choose(std::optional<link::ServerAddress> server) {
  chosen_ = std::move(server);
  // A link that could not be made leaves the choice standing; the next chosenServerLink() or
  // send() to that server tries again.
  if (chosen_) (void)linkTo(*chosen_);
}

link::RigServerLink* StationLink::chosenServerLink() {
  return chosen_ ? linkTo(*chosen_) : nullptr;
}

link::RigServerLink* StationLink::linkTo(const link::ServerAddress& server) {
  for (const auto& link : servers_) {
    // The pointer stays good when servers_ grows, since only the owning pointers move;
    // forgetUnneededServers() ends it.
    if (link->server() == server) return link.get();
  }
  if (!makeServerLink_) return nullptr;
  auto made = makeServerLink_(server);
  if (!made) return nullptr;
  servers_.push_back(std::move(made));
  return servers_.back().get();
}

std::optional<Route> StationLink::route() {
  if (chosen_) return Route{ServerRoute{*chosen_}};
  return serial_.route();
}

bool StationLink::send(const TransmitWish& wish) {
  const auto* server = std::get_if<ServerRoute>(&wish.target.route);
  if (server == nullptr) {
    const bool sent = serial_.send(wish);
    lastOnOwnRoute_ = !chosen_ && serial_.lastSentOnOwnRoute();
    return sent;
  }
  // With the COM port chosen, chosen_ is empty and equals no address, so this is false.
  lastOnOwnRoute_ = server->server == chosen_;
  link::RigServerLink* link = linkTo(server->server);
  const bool sent = link != nullptr && link->send(wish.transmit);
  if (onServerCommand) onServerCommand(server->server, wish.transmit, sent);
  return sent;
}

void StationLink::forgetUnneededServers(
    const std::function<bool(const link::ServerAddress&)>& needed) {
  std::erase_if(servers_, [&](const std::unique_ptr<link::RigServerLink>& link) {
    return link->server() != chosen_ && !needed(link->server()) && link->settled();
  });
}

std::vector<std::pair<link::ServerAddress, link::LinkEvent>> StationLink::takeEvents() {
  std::vector<std::pair<link::ServerAddress, link::LinkEvent>> events;
  for (const auto& link : servers_) {
    // Events are grouped by link, so their order across servers is not the order in time.
    for (link::LinkEvent& event : link->takeEvents())
      events.emplace_back(link->server(), std::move(event));
  }
  return events;
}

}  // namespace kavu
