#include "app/port_handover.h"

#include "app/form1.h"
#include "app/resume_next.h"

namespace kavu {

std::uint32_t PortHandover::answer(std::uint64_t wParam, std::uint64_t lParam) {
  if (lParam == 0 || lParam > 0xFFFF'FFFFu) return 0;
  const auto asker = static_cast<std::uint32_t>(lParam);
  if (wParam == kPortStepAside) {
    if (askerId_ == asker) return packedStatus_();  // asked again: already done
    if (askerId_ != 0 && asker_.running()) return 0;
    if (askerId_ != 0) takeBack();  // the earlier asker went without a word
    if (!asker_.watch(asker)) return 0;
    askerId_ = asker;
    form_.stepAside();
    if (onStandingAsideChange) onStandingAsideChange();
    return packedStatus_();
  }
  if (wParam == kPortTakeBack && askerId_ != 0 && askerId_ == asker) {
    takeBack();
    return packedStatus_();
  }
  return 0;
}

void PortHandover::checkAsker() {
  if (askerId_ != 0 && !asker_.running()) takeBack();
}

void PortHandover::takeBack() {
  asker_.stop();
  askerId_ = 0;
  form_.takePortBack();
  if (onStandingAsideChange) onStandingAsideChange();
}

}  // namespace kavu

namespace kavu {

// The release is the one a close makes: a keyed radio is sent its receive frame first.
// Every keyed radio is switched to receive first, as before any change of the route; kavu goes on
// keying afterwards, unlike after a close.
void Form1::stepAside() {
  transmit_.releaseBeforeRouteChange(std::nullopt);
  ResumeNext steps;
  steps.stepIf(comport_.portOpen(), [&] { return comport_.setPortOpen(false); });
}

// Start-up's own steps, with the controls' handlers held back as they are during start-up, so that
// nothing is stored but what the radio selector stores back, and no message box is shown (the
// asker waits for the answer). An address exchanged for this run ("*") stays exchanged.
void Form1::takePortBack() {
  ResumeNext steps;
  steps.stepIf(comport_.portOpen(), [&] { return comport_.setPortOpen(false); });
  loaded_ = false;
  if (!addressesExchanged_) {
    readRadioAddress(steps);
    showRadioAddress(steps);
  }
  loadStoredPort(steps);
  loaded_ = true;
  steps.step([&] { return comport_.setPortOpen(true); });
}

}  // namespace kavu
