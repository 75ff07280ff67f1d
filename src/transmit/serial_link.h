#pragma once
// The serial link: a wish becomes one CI-V transmit command on the serial port. A wish for the
// route the port is set to is written at once. A wish for another route (a radio keyed before the
// user changed the port or its settings) is carried there by an errand: a port of its own opened
// on that route for the one frame, or, where the route is the port's own COM port at other line
// settings (the port holds that device), the port itself set to the old route for the frame and
// then back. Only the port's own frames are handed over with their wish (CommandPort); an errand
// port writes its one frame as bytes.

#include <functional>
#include <memory>
#include <optional>

#include "serial/serial_port.h"
#include "transmit/civ_frame.h"
#include "transmit/command_port.h"
#include "transmit/transmit_link.h"

namespace kavu {

class SerialLink final : public TransmitLink {
 public:
  using PortMaker = std::function<std::unique_ptr<SerialPort>()>;

  // `errandPorts` makes a closed port for an errand to another COM port; without it the port
  // itself runs every errand.
  explicit SerialLink(CommandPort& port, PortMaker errandPorts = {})
      : port_(port), errandPorts_(std::move(errandPorts)) {}

  [[nodiscard]] std::optional<Route> route() override;
  // The port's own route, if it has one.
  [[nodiscard]] std::optional<SerialRoute> serialRoute();
  [[nodiscard]] bool send(const TransmitWish& wish) override;
  [[nodiscard]] bool lastSentOnOwnRoute() const override { return lastOnOwnRoute_; }

 private:
  [[nodiscard]] bool sendOnErrandPort(const SerialRoute& route, const CivFrame& frame);
  [[nodiscard]] bool sendByRetuning(const SerialRoute& from, const TransmitWish& wish,
                                    const CivFrame& frame);

  CommandPort& port_;
  PortMaker errandPorts_;
  bool lastOnOwnRoute_ = false;
};

}  // namespace kavu
