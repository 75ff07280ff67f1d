#pragma once
// The way from the transmit core to the radios: a link is set to one route at a time (the one the
// user chose), and carries a wish there, or to a route it was set to before, which the unkey of a
// radio keyed on it needs.

#include <optional>

#include "transmit/transmit_wish.h"

namespace kavu {

class TransmitLink {
 public:
  virtual ~TransmitLink() = default;
  // The route the link is set to now; nullopt while it names none the core can use.
  [[nodiscard]] virtual std::optional<Route> route() = 0;
  // Puts the wish's command on its target's route. True once the command went out.
  [[nodiscard]] virtual bool send(const TransmitWish& wish) = 0;
  // The wish sent last went out on the route the link is set to, where its answer is heard, not
  // on an errand to a route the link was set to before.
  [[nodiscard]] virtual bool lastSentOnOwnRoute() const = 0;
};

}  // namespace kavu
