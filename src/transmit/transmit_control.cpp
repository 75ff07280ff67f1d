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

bool TransmitControl::sendTransmitState(bool transmit) {
  auto radio = asAddressByte(radioAddress);
  auto controller = asAddressByte(controllerAddress);
  if (!radio || !controller) return false;
  CivFrame frame = buildTransmitFrame(*radio, *controller, transmit);
  if (!port_.output(frame)) return false;
  indicator_.setFillColour(transmit ? kTransmitRed : kReceiveGreen);
  return true;
}

void TransmitControl::ptt(const std::int32_t& command, const std::int32_t& state) {
  // An address that cannot be read must not reach a frame: the previous one may name another radio.
  const bool addressRead = reloadRadioAddress();
  if (command == kCommandSetTransmitState) {
    if (!addressRead) return;
    if (state == kStateReceive) sendTransmitState(false);
    if (state == kStateTransmit) sendTransmitState(true);
  } else if (command == kCommandExit) {
    close_.requestClose();
  }
}

void TransmitControl::releaseBeforeClose() {
  if (indicator_.fillColour() != kTransmitRed) return;
  if (reloadRadioAddress()) sendTransmitState(false);
}

}  // namespace kavu
