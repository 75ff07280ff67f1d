#include "app/form1.h"

#include <algorithm>
#include <string>

#include "serial/present_ports.h"
#include "serial/received_data_drain.h"
#include "settings/conversions.h"
#include "settings/setting_names.h"

namespace kavu {

Form1::Form1(SettingsStore& store, SerialPort& comport, WindowPlatform& window,
             HostLinkSetup& hostLink)
    : store_(store),
      comport_(comport),
      window_(window),
      hostLink_(hostLink),
      transmit_(store_, comport, Shape1, *this) {
  fillLists();
  connectHandlers();
}

void Form1::fillLists() {
  for (std::string_view port : layout::kComPorts) Combo1.addItem(port, 0);
  for (const auto& model : layout::kRadioModels) Combo2.addItem(model.name, model.civAddress);
}

void Form1::usePresentPorts(std::function<std::vector<int>()> presentPorts,
                            std::function<void()> askForScan) {
  presentPorts_ = std::move(presentPorts);
  askForPortScan_ = std::move(askForScan);
  refreshComPortList();
}

// COM1 to COMn, so that the list index plus one stays the port number. The selected port stays
// in the list even when its device has gone, so that a look at the list changes nothing; the
// stored port is listed whenever it is present, however high, so that start-up can select it.
void Form1::refreshComPortList() {
  const std::vector<int> present = presentPorts_ ? presentPorts_() : std::vector<int>{};
  const auto storedText =
      ReadSetting(store_, setting::kComSection, setting::kComPortKey, setting::kComPortDefault);
  const auto storedIndex = storedText ? comPortListIndex(*storedText) : std::nullopt;
  const int storedPort = storedIndex ? *storedIndex + 1 : 0;
  const int length = std::max(comPortListLength(present, storedPort), Combo1.listIndex() + 1);
  std::vector<ComboBox::Item> items;
  items.reserve(static_cast<std::size_t>(length));
  for (int port = 1; port <= length; ++port) items.push_back({"COM" + std::to_string(port), 0});
  Combo1.setItems(std::move(items));
}

void Form1::comPortListDroppedDown() {
  refreshComPortList();
  if (askForPortScan_) askForPortScan_();
}

void Form1::connectHandlers() {
  Combo2.onClick = [this] { radioSelectorChanged(); };
  Combo2.onChange = [this] { radioSelectorChanged(); };
  Label3.onClick = [this] { manualToggle(); };
  Command1.onClick = [this] { moreLessClicked(); };
  Check1.onClick = [this] { runMinimizedClicked(); };
  Check2.onClick = [this] { topClicked(); };
  Combo1.onClick = [this] { comPortChanged(); };
  Combo1.onChange = [this] { comPortChanged(); };
  Combo1.onDropDown = [this] { comPortListDroppedDown(); };
  Text1.onChange = [this] { settingsFieldChanged(); };
  Text1.onLostFocus = [this] { settingsFieldLeft(); };
  comport_.setOnComm([this] { comport_OnComm(); });
}

void Form1::comport_OnComm() {
  drainReceivedData(comport_);
}

// A store that cannot be written leaves the entry as it was; the selector still shows the choice.
void Form1::radioSelectorChanged() {
  const int index = Combo2.listIndex();
  const std::string value =
      index == ComboBox::kNoSelection ? Combo2.text() : decimalText(Combo2.itemData(index));
  (void)WriteSetting(store_, setting::kIcomSection, setting::kRadioAddressWriteKey, value);
}

// Only exact red counts as transmitting; the colour is the one record of the state.
void Form1::manualToggle() {
  std::int32_t state = kStateTransmit;
  if (Shape1.fillColour() == kTransmitRed) state = kStateReceive;
  const std::int32_t command = kCommandSetTransmitState;
  ptt(command, state);
}

// The options panel's controls, together and in the layout table's order.
void Form1::setOptionControlsEnabled(bool enabled) {
  for (const AnyControl& any : controls()) {
    Control& control = controlOf(any);
    if (control.spec().option) control.setEnabled(enabled);
  }
}

bool Form1::applyCollapsedWidth() {
  const auto& button = Command1.rect();
  return window_.setWindowWidthTwips(static_cast<float>(2 * button.left + button.width) +
                                     frameWidth_);
}

bool Form1::applyExpandedWidth() {
  const auto& field = Text1.rect();
  return window_.setWindowWidthTwips(static_cast<float>(field.left + field.width) +
                                     2 * frameWidth_);
}

void Form1::moreLessClicked() {
  if (Command1.caption() == layout::kMoreCaption) {
    Command1.setCaption(layout::kLessCaption);
    setOptionControlsEnabled(true);
    (void)applyExpandedWidth();
  } else {
    Command1.setCaption(layout::kMoreCaption);
    setOptionControlsEnabled(false);
    (void)applyCollapsedWidth();
  }
}

void Form1::runMinimizedClicked() {
  (void)WriteSetting(store_, setting::kWinSection, setting::kMinimizedKey,
                     decimalText(Check1.value()));
}

void Form1::topClicked() {
  (void)WriteSetting(store_, setting::kWinSection, setting::kTopKey, decimalText(Check2.value()));
  ApplyTopMost();
}

void Form1::ApplyTopMost() {
  const InsertAfter insertAfter =
      Check2.value() == CheckBox::kChecked ? InsertAfter::TopMost : InsertAfter::NoTopMost;
  window_.setZOrder(insertAfter);
}

}  // namespace kavu
