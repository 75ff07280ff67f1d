// Start-up: the main window's load handling. Every step runs under resume-next handling, so a
// stored value that does not fit skips its step and leaves the target as it was; start-up always
// reaches its last step and reports nothing.

#include <optional>

#include "app/form1.h"
#include "app/resume_next.h"
#include "settings/conversions.h"
#include "settings/setting_names.h"

namespace kavu {
namespace {

constexpr std::string_view kExchangeAddressesSwitch = "*";

std::optional<std::int16_t> readInt16(SettingsStore& store, std::string_view section,
                                      std::string_view key, std::string_view fallback) {
  auto text = ReadSetting(store, section, key, fallback);
  if (!text) return std::nullopt;
  return toInt16(*text);
}

// Assigns only a value that could be computed, so that a failed step leaves its target as it was.
template <typename T, typename Target>
bool assignIfPresent(const std::optional<T>& value, Target& target) {
  if (!value) return false;
  target = *value;
  return true;
}

int findModelWithAddress(const ComboBox& selector, std::int32_t address) {
  const auto& items = selector.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].data == address) return static_cast<int>(i);
  }
  return ComboBox::kNoSelection;
}

}  // namespace

void Form1::readRadioAddress(ResumeNext& steps) {
  steps.step([&] {
    return assignIfPresent(readInt16(store_, setting::kIcomSection, setting::kRadioAddressReadKey,
                                     setting::kRadioAddressDefault),
                           transmit_.radioAddress);
  });
}

void Form1::showRadioAddress(ResumeNext& steps) {
  const std::int16_t radioAddress = transmit_.radioAddress;
  steps.step([&] {
    const int model = findModelWithAddress(Combo2, radioAddress);
    return model == ComboBox::kNoSelection || Combo2.setListIndex(model);
  });
  steps.step([&] {
    if (Combo2.listIndex() == ComboBox::kNoSelection) Combo2.setText(decimalText(radioAddress));
    return true;
  });
}

// The settings field and the COM port list from the store, and the port given both.
void Form1::loadStoredPort(ResumeNext& steps) {
  using namespace setting;
  steps.step([&] {
    auto text = ReadBoundedSetting(store_, kComSection, kSettingsKey, kLineSettingsDefault,
                                   kLongestLineSettings);
    if (!text) return false;
    Text1.setText(*text);
    return true;
  });
  steps.step([&] {
    auto text = ReadSetting(store_, kComSection, kComPortKey, kComPortDefault);
    auto index = text ? comPortListIndex(*text) : std::nullopt;
    // A stored port the list does not reach selects nothing, never a rig server's entry after
    // the ports.
    return index && !serverEntry(*index) && Combo1.setListIndex(*index);
  });
  steps.step([&] {
    auto number = readInt16(store_, kComSection, kComPortKey, kComPortDefault);
    return number && comport_.setCommPort(*number);
  });
  steps.step([&] { return comport_.setSettings(Text1.text()); });
}

void Form1::Form_Load(std::string_view commandLine) {
  using namespace setting;
  ResumeNext steps;
  std::int16_t& radioAddress = transmit_.radioAddress;
  std::int16_t& controllerAddress = transmit_.controllerAddress;
  const bool exchangeAddresses = commandLine == kExchangeAddressesSwitch;

  steps.step([&] {
    controllerAddress = kDefaultControllerAddress;
    return true;
  });
  steps.step([&] { return hostLink_.registerHostMessage(); });
  steps.step([&] { return hostLink_.installWindowProc(); });
  readRadioAddress(steps);
  steps.step([&] {
    if (!exchangeAddresses) return true;
    addressesExchanged_ = true;
    std::swap(radioAddress, controllerAddress);
    // The exchange lasts for this run: what the selector stores below is kept in memory.
    store_.keepForThisRun(kIcomSection, kRadioAddressWriteKey);
    return true;
  });
  showRadioAddress(steps);
  loadStoredPort(steps);
  steps.step([&] {
    auto text = ReadSetting(store_, kComSection, kLinkKey, kLinkDefault);
    if (!text) return false;
    chooseLink(*text);
    showChosenServer();
    return true;
  });
  steps.step([&] {
    auto value = readInt16(store_, kWinSection, kMinimizedKey, kBoxDefault);
    return value && Check1.setValue(*value);
  });
  steps.step([&] { return Check1.value() == CheckBox::kUnchecked || window_.minimize(); });
  steps.step([&] {
    auto value = readInt16(store_, kWinSection, kTopKey, kBoxDefault);
    return value && Check2.setValue(*value);
  });
  steps.step([&] {
    ApplyTopMost();
    return true;
  });
  steps.step([&] { return assignIfPresent(window_.frameWidthTwips(), frameWidth_); });
  steps.step([&] { return applyCollapsedWidth(); });
  steps.step([&] {
    Label3.setLeft(Shape1.rect().left);
    return true;
  });
  steps.step([&] {
    Label3.setTop(Shape1.rect().top);
    return true;
  });
  steps.step([&] {
    Label3.setWidth(Shape1.rect().width);
    return true;
  });
  steps.step([&] {
    Label3.setHeight(Shape1.rect().height);
    return true;
  });
  steps.step([&] {
    loaded_ = true;
    // From here on a change of the radio selector is the user's, and is stored for good.
    if (exchangeAddresses) store_.passNextWriteThrough();
    return true;
  });
  // Through a rig server the server holds the radio's port: kavu leaves it alone.
  steps.step([&] { return rigServer().has_value() || comport_.setPortOpen(true); });
}

}  // namespace kavu
