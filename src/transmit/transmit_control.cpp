#include "transmit/transmit_control.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "link/server_session.h"
#include "settings/conversions.h"
#include "settings/setting_names.h"

namespace kavu {
namespace {

std::optional<std::uint8_t> asAddressByte(std::int16_t address) {
  if (address < 0 || address > 255) return std::nullopt;
  return static_cast<std::uint8_t>(address);
}

}  // namespace

bool TransmitControl::reloadRadioAddress() {
  auto text = ReadSetting(store_, setting::kIcomSection, setting::kRadioAddressReadKey,
                          setting::kRadioAddressDefault);
  if (!text) return false;
  auto address = toInt16(*text);
  if (!address) return false;
  radioAddress = *address;
  return true;
}

// An address that cannot be read must not reach a command: the previous one may name another
// radio. A rig server knows its radio: no address goes with a command to it.
std::optional<TransmitTarget> TransmitControl::currentTarget(bool addressRead) {
  const auto route = link_.route();
  if (!route) return std::nullopt;
  if (std::holds_alternative<ServerRoute>(*route)) return TransmitTarget{*route, 0, 0};
  const auto radio = addressRead ? asAddressByte(radioAddress) : std::nullopt;
  const auto controller = asAddressByte(controllerAddress);
  if (!radio || !controller) return std::nullopt;
  return TransmitTarget{*route, *radio, *controller};
}

bool TransmitControl::receiveOwed() const {
  return std::any_of(keyed_.begin(), keyed_.end(),
                     [](const KeyedRadio& keyed) { return keyed.receiveOwed; });
}

template <typename Change>
void TransmitControl::changingDebts(Change change) {
  const bool owedBefore = receiveOwed();
  change();
  if (receiveOwed() != owedBefore && onReceiveOwedChange) onReceiveOwedChange();
}

bool TransmitControl::sent(const TransmitTarget& target, bool transmitting) {
  return link_.send(TransmitWish{target, transmitting});
}

void TransmitControl::showState() {
  indicator_.setFillColour(keyed_.empty() ? kReceiveGreen : kTransmitRed);
}

void TransmitControl::transmit(bool addressRead) {
  if (closing_) return;
  const auto target = currentTarget(addressRead);
  // The last wish for the radio it names is transmit now, whatever becomes of this command; a
  // request that names none is a wish for the radios on the air.
  changingDebts([&] {
    for (KeyedRadio& keyed : keyed_) {
      if (!target || keyed.target == *target) keyed.receiveOwed = false;
    }
  });
  if (!target || !sent(*target, true)) return;
  auto keyed = std::find_if(keyed_.begin(), keyed_.end(),
                            [&](const KeyedRadio& k) { return k.target == *target; });
  if (keyed == keyed_.end()) {
    keyed_.push_back(KeyedRadio{*target});
  } else {
    *keyed = KeyedRadio{*target};
  }
  if (released_ && released_->target == *target) {
    released_.reset();
    releasedAnswerAwaited_ = false;
  }
  indicator_.setFillColour(kTransmitRed);
}

// While nothing is keyed, a receive goes where the store and the link lead, as a transmit would.
void TransmitControl::receive(bool addressRead) {
  if (!keyed_.empty()) {
    releaseAll();
    return;
  }
  const auto target = currentTarget(addressRead);
  if (target && sent(*target, false)) indicator_.setFillColour(kReceiveGreen);
}

// Owed and sent in one change of debts: a receive that goes out at once was never owed, and the
// window's retry timer is neither set nor killed for it (each a wineserver round trip inside the
// host's request).
template <typename Leaving>
void TransmitControl::releaseWhere(Leaving leaving) {
  bool anySent = false;
  changingDebts([&] {
    bool any = false;
    for (KeyedRadio& keyed : keyed_) {
      if (!leaving(keyed.target)) continue;
      keyed.receiveOwed = true;
      any = true;
    }
    if (any) anySent = sendOwedReceives();
  });
  if (anySent) showState();
}

void TransmitControl::releaseAll() {
  releaseWhere([](const TransmitTarget&) { return true; });
}

// Just sent to `keyed`: radios do not answer the broadcast address; the port hears only its own
// route; a rig server answers every command. A radio that refused to transmit never went on the
// air: its answer to receive changes nothing.
bool TransmitControl::answerHeardFrom(const KeyedRadio& keyed) const {
  if (keyed.keyRefused || !link_.lastSentOnOwnRoute()) return false;
  return std::holds_alternative<ServerRoute>(keyed.target.route) ||
         keyed.target.radio != kCivBroadcastAddress;
}

bool TransmitControl::sendOwedReceives() {
  bool anySent = false;
  for (auto keyed = keyed_.begin(); keyed != keyed_.end();) {
    if (keyed->receiveOwed && sent(keyed->target, false)) {
      anySent = true;
      releasedAnswerAwaited_ = answerHeardFrom(*keyed);
      released_ = *keyed;
      released_->receiveOwed = false;
      keyed = keyed_.erase(keyed);
    } else {
      ++keyed;
    }
  }
  return anySent;
}

void TransmitControl::sendOwed() {
  bool anySent = false;
  changingDebts([&] { anySent = sendOwedReceives(); });
  if (anySent) showState();
}

void TransmitControl::ptt(const std::int32_t& command, const std::int32_t& state) {
  const bool addressRead = reloadRadioAddress();
  if (command == kCommandSetTransmitState) {
    if (state == kStateReceive) receive(addressRead);
    if (state == kStateTransmit) transmit(addressRead);
  } else if (command == kCommandExit) {
    close_.requestClose();
  }
}

void TransmitControl::releaseBeforeRouteChange(const std::optional<Route>& route) {
  releaseWhere([&](const TransmitTarget& target) { return target.route != route; });
}

void TransmitControl::releaseBeforeRadioChange(std::optional<std::int16_t> address) {
  const auto radio = address ? asAddressByte(*address) : std::nullopt;
  releaseWhere([&](const TransmitTarget& target) {
    return std::holds_alternative<SerialRoute>(target.route) && target.radio != radio;
  });
}

bool TransmitControl::releaseBeforeClose() {
  closing_ = true;
  releaseAll();
  return keyed_.empty();
}

std::optional<TransmitTarget> TransmitControl::receiveAnswerAwaitedFrom() const {
  if (!releasedAnswerAwaited_ || !released_) return std::nullopt;
  return released_->target;
}

std::optional<std::uint32_t> TransmitControl::receiveAnswerDueWithinMs() const {
  const auto from = receiveAnswerAwaitedFrom();
  if (!from) return std::nullopt;
  if (const auto* serial = std::get_if<SerialRoute>(&from->route)) {
    return answerDueWithinMs(serial->settings);
  }
  return static_cast<std::uint32_t>(link::kAnswerDeadlineMs);
}

void TransmitControl::retryOwedReceive() {
  if (receiveOwed()) sendOwed();
}

void TransmitControl::radioAnswered(std::uint8_t radio, bool toTransmit, RadioAnswer answer) {
  const auto route = link_.route();
  if (!route) return;
  const auto answered = [&](const TransmitTarget& target) {
    return target.route == *route && target.radio == radio;
  };
  if (toTransmit) {
    if (answer != RadioAnswer::Refused) return;
    for (KeyedRadio& keyed : keyed_) {
      if (answered(keyed.target)) keyed.keyRefused = true;
    }
    return;
  }
  if (!released_ || !answered(released_->target)) return;
  releasedAnswerAwaited_ = false;
  if (answer == RadioAnswer::Missing) return;
  KeyedRadio refused = *std::exchange(released_, std::nullopt);
  // A radio that refused to transmit never went on the air, whatever it says to receive.
  if (answer != RadioAnswer::Refused || refused.keyRefused) return;
  ++refused.refusals;
  changingDebts([&] {
    refused.receiveOwed = closing_ || refused.refusals <= kRefusedReceiveRetries;
    keyed_.push_back(refused);
  });
  indicator_.setFillColour(kTransmitRed);
}

}  // namespace kavu
