#include "transmit/serial_link.h"

namespace kavu {
namespace {

[[nodiscard]] bool openOn(SerialPort& port, const SerialRoute& route) {
  return port.setCommPort(route.port) && port.setSettings(lineSettingsText(route.settings)) &&
         port.setPortOpen(true);
}

}  // namespace

std::optional<Route> SerialLink::route() {
  if (auto own = serialRoute()) return Route{*own};
  return std::nullopt;
}

std::optional<SerialRoute> SerialLink::serialRoute() {
  const auto number = port_.commPort();
  const auto settings = port_.settings();
  if (!number || !settings) return std::nullopt;
  return SerialRoute{*number, *settings};
}

bool SerialLink::send(const TransmitWish& wish) {
  const TransmitTarget& target = wish.target;
  const auto* to = std::get_if<SerialRoute>(&target.route);
  lastOnOwnRoute_ = false;
  if (to == nullptr) return false;  // a rig server's radio: not on this line
  const CivFrame frame = buildTransmitFrame(target.radio, target.controller, wish.transmit);
  const auto current = serialRoute();
  lastOnOwnRoute_ = current == *to;
  if (lastOnOwnRoute_) return port_.outputCommand(wish, frame);
  if (current && errandPorts_ && current->port != to->port) {
    return sendOnErrandPort(*to, frame);
  }
  return current && sendByRetuning(*current, wish, frame);
}

bool SerialLink::sendOnErrandPort(const SerialRoute& route, const CivFrame& frame) {
  std::unique_ptr<SerialPort> errand = errandPorts_();
  if (!errand) return false;
  const bool sent = openOn(*errand, route) && errand->output(frame);
  (void)errand->setPortOpen(false);
  return sent;
}

// The port is back on its own route afterwards, open if it was, whatever became of the frame. The
// frame is the port's own meanwhile, handed over with its wish like any other.
bool SerialLink::sendByRetuning(const SerialRoute& from, const TransmitWish& wish,
                                const CivFrame& frame) {
  const auto& to = std::get<SerialRoute>(wish.target.route);
  const bool wasOpen = port_.portOpen().value_or(false);
  if (wasOpen && !port_.setPortOpen(false)) return false;
  const bool sent = openOn(port_, to) && port_.outputCommand(wish, frame);
  (void)port_.setPortOpen(false);
  const bool back =
      port_.setCommPort(from.port) && port_.setSettings(lineSettingsText(from.settings));
  if (back && wasOpen) (void)port_.setPortOpen(true);
  return sent;
}

}  // namespace kavu
