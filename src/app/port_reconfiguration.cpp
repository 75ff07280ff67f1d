// The three procedures that carry a change of the COM port or of the line settings to the serial
// port: close it, apply the change, store it, reopen it. Each runs under resume-next handling.

#include "app/form1.h"
#include "app/resume_next.h"
#include "settings/conversions.h"
#include "settings/setting_names.h"

namespace kavu {
namespace {

constexpr std::string_view kComPortError = "Com port error";
constexpr std::string_view kInvalidSettings = "Invalid comport settings";

}  // namespace

// Where the port leads once a change applies: an unusable part keeps the port's own, as the port
// itself refuses it. Keyed radios the change leads away from are switched to receive first.
void Form1::releaseBeforeRouteChange(std::optional<std::int16_t> port,
                                     std::optional<std::string> settings) {
  if (transmit_.keyedRadios().empty()) return;
  transmit_.releaseBeforeRouteChange(routeWith(port, std::move(settings)));
}

std::optional<Route> Form1::routeWith(std::optional<std::int16_t> port,
                                      std::optional<std::string> settings) {
  const auto current = link_.route();
  if (!current) return std::nullopt;
  // Through a rig server the COM port's settings lead nowhere else.
  if (!std::holds_alternative<SerialRoute>(*current)) return current;
  SerialRoute next = std::get<SerialRoute>(*current);
  if (port && *port > 0) next.port = *port;
  if (settings) {
    if (auto parsed = parseLineSettings(*settings)) next.settings = *parsed;
  }
  return next;
}

void Form1::comPortChanged() {
  if (!loaded_) return;
  if (const auto kind = serverEntry(Combo1.listIndex())) {
    if (link_.chosenServer() && link_.chosenServer()->kind == *kind) return;
    const link::ServerAddress server = link::usualServer(*kind);
    useServer(server);
    Text1.setText(link::endpointText(server));
    return;
  }
  if (link_.chosenServer()) leaveServer(static_cast<std::int16_t>(Combo1.listIndex() + 1));
  releaseBeforeRouteChange(static_cast<std::int16_t>(Combo1.listIndex() + 1), std::nullopt);
  ResumeNext steps;
  steps.stepIf(comport_.portOpen(), [&] { return comport_.setPortOpen(false); });
  steps.step([&] {
    const auto number = static_cast<std::int16_t>(Combo1.listIndex() + 1);
    return comport_.setCommPort(number);
  });
  // The number stored is the one the port reports, so a refused choice stores the previous port.
  steps.step([&] {
    auto number = comport_.commPort();
    return number &&
           WriteSetting(store_, setting::kComSection, setting::kComPortKey, decimalText(*number));
  });
  steps.step([&] { return comport_.setPortOpen(true); });
  if (steps.failed()) window_.showMessage(kComPortError);
}

// Failures while the user types are silent: half-typed settings are normal here.
void Form1::settingsFieldChanged() {
  if (!loaded_) return;
  if (link_.chosenServer()) {
    serverFieldChanged();
    return;
  }
  releaseBeforeRouteChange(std::nullopt, Text1.text());
  ResumeNext steps;
  steps.stepIf(comport_.portOpen(), [&] { return comport_.setPortOpen(false); });
  steps.step([&] { return comport_.setSettings(Text1.text()); });
  steps.step([&] {
    return WriteSetting(store_, setting::kComSection, setting::kSettingsKey, Text1.text());
  });
  steps.step([&] { return comport_.setPortOpen(true); });
}

// Before any settings text is stored the field shows the start-up default, so the same default
// applies here; otherwise a first run would report valid settings as invalid.
void Form1::settingsFieldLeft() {
  if (link_.chosenServer()) {
    serverFieldLeft();
    return;
  }
  if (!transmit_.keyedRadios().empty()) {
    releaseBeforeRouteChange(
        std::nullopt,
        ReadBoundedSetting(store_, setting::kComSection, setting::kSettingsKey,
                           setting::kLineSettingsDefault, setting::kLongestLineSettings));
  }
  ResumeNext steps;
  steps.stepIf(comport_.portOpen(), [&] { return comport_.setPortOpen(false); });
  steps.step([&] {
    auto text = ReadBoundedSetting(store_, setting::kComSection, setting::kSettingsKey,
                                   setting::kLineSettingsDefault, setting::kLongestLineSettings);
    return text && comport_.setSettings(*text);
  });
  if (steps.failed()) window_.showMessage(kInvalidSettings);
  // A failed reopen here is not reported.
  steps.stepIf(negated(comport_.portOpen()), [&] { return comport_.setPortOpen(true); });
}

}  // namespace kavu
