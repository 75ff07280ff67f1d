#include "transmit/transmit_control.h"

#include <optional>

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

// An address that cannot be read must not reach a transmit frame: the previous one may name
// another radio. A receive frame is different while the radio is keyed: the radio on the air is
// the one the transmit frame went to, and leaving it keyed is the worst outcome there is.
std::optional<std::uint8_t> TransmitControl::destination(bool addressRead, bool transmit) const {
  std::optional<std::uint8_t> stored = addressRead ? asAddressByte(radioAddress) : std::nullopt;
  if (stored || transmit) return stored;
  if (indicator_.fillColour() == kTransmitRed) return keyedRadio_;
  return std::nullopt;
}

bool TransmitControl::sendTransmitState(bool addressRead, bool transmit) {
  auto radio = destination(addressRead, transmit);
  auto controller = asAddressByte(controllerAddress);
  if (!radio || !controller) return false;
  const CivFrame frame = buildTransmitFrame(*radio, *controller, transmit);
  const bool keyed = indicator_.fillColour() == kTransmitRed;
  if (transmit) {
    if (!written(frame)) return false;
    keyedRadio_ = *radio;
    return true;
  }
  if (written(frame)) {
    owe(std::nullopt);
    return true;
  }
  if (keyed && keyedRadio_) owe(frame);
  return false;
}

bool TransmitControl::written(const CivFrame& frame) {
  if (!port_.output(frame)) return false;
  const bool transmit = frame[6] != 0;
  if (!transmit) keyedRadio_.reset();
  indicator_.setFillColour(transmit ? kTransmitRed : kReceiveGreen);
  return true;
}

void TransmitControl::owe(std::optional<CivFrame> frame) {
  const bool changed = frame.has_value() != owedReceive_.has_value();
  owedReceive_ = frame;
  if (changed && onReceiveOwedChange) onReceiveOwedChange();
}

void TransmitControl::ptt(const std::int32_t& command, const std::int32_t& state) {
  const bool addressRead = reloadRadioAddress();
  if (command == kCommandSetTransmitState) {
    if (state == kStateReceive) sendTransmitState(addressRead, false);
    if (state == kStateTransmit) {
      owe(std::nullopt);  // the last wish is transmit now, whatever becomes of this frame
      sendTransmitState(addressRead, true);
    }
  } else if (command == kCommandExit) {
    close_.requestClose();
  }
}

void TransmitControl::releaseBeforeClose() {
  if (indicator_.fillColour() != kTransmitRed) return;
  sendTransmitState(reloadRadioAddress(), false);
}

void TransmitControl::retryOwedReceive() {
  if (!owedReceive_) return;
  if (written(*owedReceive_)) owe(std::nullopt);
}

}  // namespace kavu
