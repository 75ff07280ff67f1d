#pragma once
// The link kavu keys through, as the user chose it: the serial link (the COM port), or a rig
// server's link. A wish goes by its target's route, so that an unkey reaches the radio where it
// was keyed even after the user has chosen another link: the link to a server stays while a
// radio keyed through it may need it.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "link/rig_server_link.h"
#include "transmit/serial_link.h"
#include "transmit/transmit_link.h"

namespace kavu {

class StationLink final : public TransmitLink {
 public:
  using ServerLinkMaker =
      std::function<std::unique_ptr<link::RigServerLink>(const link::ServerAddress&)>;

  // Without `makeServerLink` no server can be reached: wishes to one are not sent.
  StationLink(SerialLink& serial, ServerLinkMaker makeServerLink)
      : serial_(serial), makeServerLink_(std::move(makeServerLink)) {}

  // nullopt: the COM port. The link to a server is made (and starts connecting) here.
  void choose(std::optional<link::ServerAddress> server);
  [[nodiscard]] const std::optional<link::ServerAddress>& chosenServer() const { return chosen_; }
  // The link to the chosen server; null while the COM port is chosen or the link could not be made.
  [[nodiscard]] link::RigServerLink* chosenServerLink();

  [[nodiscard]] std::optional<Route> route() override;
  [[nodiscard]] bool send(const TransmitWish& wish) override;
  // A wish to a server the user has left, or on the COM port while a server is chosen, was not.
  [[nodiscard]] bool lastSentOnOwnRoute() const override { return lastOnOwnRoute_; }

  // Called after each wish to a server, whether the link took it (`sent`) or not.
  std::function<void(const link::ServerAddress& server, bool transmit, bool sent)> onServerCommand;

  // Ends the links to servers that are neither chosen nor `needed` (a radio keyed through it)
  // and have settled: kavu stays connected only where the user points it, and to a server that
  // still owes a radio its unkey.
  void forgetUnneededServers(const std::function<bool(const link::ServerAddress&)>& needed);

  // What every server link reported since the last call, each event with its server.
  [[nodiscard]] std::vector<std::pair<link::ServerAddress, link::LinkEvent>> takeEvents();

 private:
  [[nodiscard]] link::RigServerLink* linkTo(const link::ServerAddress& server);

  SerialLink& serial_;
  ServerLinkMaker makeServerLink_;
  std::optional<link::ServerAddress> chosen_;
  std::vector<std::unique_ptr<link::RigServerLink>> servers_;
  bool lastOnOwnRoute_ = false;
};

}  // namespace kavu
