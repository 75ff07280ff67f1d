#include "app/form1.h"

#include <algorithm>
#include <string>

#include "app/accessibility.h"
#include "serial/line_settings.h"
#include "serial/present_ports.h"
#include "serial/received_data_drain.h"
#include "settings/conversions.h"
#include "settings/setting_names.h"

namespace kavu {
namespace {

constexpr std::string_view kInvalidServerAddress =
    "Invalid rig server address: type HOST:PORT, for example 127.0.0.1:4532";

// A rig server's entry in the port list carries its row's number in link::kServerKinds, from 1;
// a COM port's entry carries 0.
std::int32_t serverEntryData(link::LinkKind kind) {
  const auto row = std::ranges::find(link::kServerKinds, kind, &link::ServerKind::kind);
  return static_cast<std::int32_t>(row - link::kServerKinds.begin()) + 1;
}

// "04h": how README and the radios' manuals write a CI-V address.
std::string hexAddressText(std::uint8_t address) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[address >> 4], kDigits[address & 0xF], 'h'};
}

}  // namespace

Form1::Form1(SettingsStore& store, CommandPort& comport, WindowPlatform& window,
             HostLinkSetup& hostLink, SerialLink::PortMaker errandPorts,
             StationLink::ServerLinkMaker serverLinks)
    : store_(store),
      comport_(comport),
      window_(window),
      hostLink_(hostLink),
      serialLink_(comport, std::move(errandPorts)),
      link_(serialLink_, std::move(serverLinks)),
      transmit_(store_, link_, Shape1, *this) {
  fillLists();
  connectHandlers();
}

void Form1::fillLists() {
  for (std::string_view port : layout::kComPorts) Combo1.addItem(port, 0);
  for (const auto& server : link::kServerKinds)
    Combo1.addItem(server.name, serverEntryData(server.kind));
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
  const auto server = serverEntry(Combo1.listIndex());
  const int selectedPort = server ? 0 : Combo1.listIndex() + 1;
  const int length = std::max(comPortListLength(present, storedPort), selectedPort);
  std::vector<ComboBox::Item> items;
  items.reserve(static_cast<std::size_t>(length) + link::kServerKinds.size());
  for (int port = 1; port <= length; ++port) items.push_back({"COM" + std::to_string(port), 0});
  for (const auto& kind : link::kServerKinds) {
    items.push_back({std::string(kind.name), serverEntryData(kind.kind)});
  }
  Combo1.setItems(std::move(items));
  // A server's entry stays chosen when the ports before it change in number.
  if (server) (void)Combo1.setListIndex(serverEntryIndex(*server));
}

void Form1::presentPortsChanged() {
  refreshComPortList();
  openPortThatAppeared();
}

// Only at a change of the list, never by a timer: opening some ports (a Bluetooth link's) can take
// seconds on the window's thread, which is acceptable when the system has just announced a port.
void Form1::openPortThatAppeared() {
  if (!loaded_ || !presentPorts_ || comport_.portOpen().value_or(true)) return;
  const auto number = comport_.commPort();
  const std::vector<int> present = presentPorts_();
  if (!number || std::find(present.begin(), present.end(), *number) == present.end()) return;
  (void)comport_.setPortOpen(true);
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
  link_.onServerCommand = [this](const link::ServerAddress& server, bool transmit, bool sent) {
    rigServerCommand(server, transmit, sent);
  };
}

void Form1::chooseLink(std::string_view stored) {
  const link::LinkChoice choice = link::parseLinkChoice(stored);
  linkProblem_ = choice.problem;
  if (choice.kind == link::LinkKind::ComPort) {
    link_.choose(std::nullopt);
    forgetUnneededServers();
    showWhatTheLinkFieldsHold();
    return;
  }
  link_.choose(choice.server);
  forgetUnneededServers();
  showWhatTheLinkFieldsHold();
  link::RigServerLink* server = link_.chosenServerLink();
  if (server == nullptr) {
    linkWatch_.watch(false, link::LinkProblem::Failed, "kavu cannot reach rig servers");
  } else {
    linkWatch_.watch(server->working(), server->problem(), server->whyNotWorking());
  }
  if (onRigServerChange) onRigServerChange();
}

std::optional<link::LinkKind> Form1::serverEntry(int index) const {
  if (index < 0 || index >= static_cast<int>(Combo1.items().size())) return std::nullopt;
  const std::int32_t data = Combo1.itemData(index);
  if (data < 1 || data > static_cast<std::int32_t>(link::kServerKinds.size())) return std::nullopt;
  return link::kServerKinds[static_cast<std::size_t>(data - 1)].kind;
}

int Form1::serverEntryIndex(link::LinkKind kind) const {
  const std::int32_t data = serverEntryData(kind);
  const auto& items = Combo1.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].data == data) return static_cast<int>(i);
  }
  return ComboBox::kNoSelection;
}

// The settings field's caption, the name screen readers give the field (its caption's) and the
// tips of the port list and the field say what they hold.
void Form1::showWhatTheLinkFieldsHold() {
  const bool server = link_.chosenServer().has_value();
  if (server == showingServer_) return;
  showingServer_ = server;
  Label2.setCaption(server ? layout::kServerFieldCaption : Label2.spec().text);
  window_.setAccessibleName(layout::ControlId::Text1, access::nameFromCaption(Label2.caption()));
  window_.setToolTip(layout::ControlId::Combo1,
                     server ? layout::kServerListToolTip : Combo1.spec().toolTip);
  window_.setToolTip(layout::ControlId::Text1,
                     server ? layout::kServerFieldToolTip : Text1.spec().toolTip);
}

// The port list shows the server's entry and the settings field its HOST:PORT.
void Form1::showChosenServer() {
  const auto& server = link_.chosenServer();
  if (!server) return;
  (void)Combo1.setListIndex(serverEntryIndex(server->kind));
  Text1.setText(link::endpointText(*server));
}

void Form1::useServer(const link::ServerAddress& server) {
  if (link_.chosenServer() == server) return;
  if (!transmit_.keyedRadios().empty()) {
    transmit_.releaseBeforeRouteChange(Route{ServerRoute{server}});
  }
  (void)comport_.setPortOpen(false);
  (void)WriteSetting(store_, setting::kComSection, setting::kLinkKey, link::linkText(server));
  chooseLink(link::linkText(server));
}

// Back to the COM port: its settings return to the field, and the port opens with them.
void Form1::leaveServer(std::int16_t port) {
  if (!transmit_.keyedRadios().empty()) {
    const auto own = serialLink_.serialRoute();
    std::optional<Route> next;
    if (own) next = Route{SerialRoute{port, own->settings}};
    transmit_.releaseBeforeRouteChange(next);
  }
  (void)WriteSetting(store_, setting::kComSection, setting::kLinkKey, setting::kLinkDefault);
  chooseLink(setting::kLinkDefault);
  auto settings = ReadSetting(store_, setting::kComSection, setting::kSettingsKey,
                              setting::kLineSettingsDefault);
  // A store that cannot be read just now: the settings the port kept while the server was in
  // use, which the field's change handling stores again, rather than the default over the user's.
  if (!settings) {
    if (const auto kept = comport_.settings()) settings = lineSettingsText(*kept);
  }
  Text1.setText(settings.value_or(std::string(setting::kLineSettingsDefault)));
}

// Half-typed addresses are normal while the user types: only a whole one is taken.
void Form1::serverFieldChanged() {
  const auto& server = link_.chosenServer();
  const link::LinkChoice typed = link::parseEndpoint(server->kind, Text1.text());
  if (typed.problem.empty() && typed.kind == server->kind) useServer(typed.server);
}

void Form1::serverFieldLeft() {
  const auto& server = link_.chosenServer();
  const link::LinkChoice typed = link::parseEndpoint(server->kind, Text1.text());
  if (typed.problem.empty() && typed.kind == server->kind) return;
  window_.showMessage(kInvalidServerAddress);
  Text1.setText(link::endpointText(*link_.chosenServer()));
}

void Form1::forgetUnneededServers() {
  link_.forgetUnneededServers([this](const link::ServerAddress& server) {
    const ServerRoute route{server};
    for (const KeyedRadio& keyed : transmit_.keyedRadios()) {
      if (keyed.target.route == Route{route}) return true;
    }
    return false;
  });
}

void Form1::rigServerCommand(const link::ServerAddress& server, bool transmit, bool sent) {
  if (server != link_.chosenServer()) return;
  linkWatch_.commandTried(transmit, sent);
  if (onRigServerChange) onRigServerChange();
}

void Form1::rigServerEvents() {
  using Kind = link::LinkEvent::Kind;
  bool changed = false;
  bool reachable = false;
  for (const auto& [server, event] : link_.takeEvents()) {
    if (event.kind == Kind::Answer) {
      transmit_.radioAnswered(0, event.answer.transmit,
                              event.answer.done ? RadioAnswer::Accepted : RadioAnswer::Refused);
    }
    // The link's own deadline for an answer: the unkey's is awaited no more.
    if (event.kind == Kind::NoAnswer) transmit_.radioAnswered(0, false, RadioAnswer::Missing);
    if (event.kind == Kind::Working) reachable = true;
    if (server == link_.chosenServer()) changed = linkWatch_.heard(event) || changed;
  }
  // An unkey owed to a server goes out the moment it is back (its link sends it first as well).
  if (reachable && transmit_.receiveOwed()) retryOwedReceive();
  forgetUnneededServers();
  if (closeWaiting_) closeOnceReleased();
  if (changed && onRigServerChange) onRigServerChange();
}

void Form1::comport_OnComm() {
  drainReceivedData(comport_);
}

// A store that cannot be written leaves the entry as it was; the selector still shows the choice.
// A radio keyed at another address is switched to receive first.
void Form1::radioSelectorChanged() {
  const int index = Combo2.listIndex();
  const std::string value =
      index == ComboBox::kNoSelection ? Combo2.text() : decimalText(Combo2.itemData(index));
  transmit_.releaseBeforeRadioChange(toInt16(value));
  (void)WriteSetting(store_, setting::kIcomSection, setting::kRadioAddressWriteKey, value);
}

void Form1::radioAnswered(std::uint8_t radio, bool toTransmit, RadioAnswer answer) {
  transmit_.radioAnswered(radio, toTransmit, answer);
  if (closeWaiting_) closeOnceReleased();
}

bool Form1::Form_Closing() {
  const bool keyed = !transmit_.keyedRadios().empty();
  if (closeAnyway_ || (transmit_.releaseBeforeClose() && !waitForAnswer(keyed))) {
    closeWaiting_ = false;
    if (noticeShown_) window_.dismissNotice();
    return true;
  }
  closeWaiting_ = true;
  return false;
}

// The window gives the answer the time it may take; a wait already running for it goes on, so that
// asking again to close holds the window no longer. Without the window's timer there is no wait.
bool Form1::waitForAnswer(bool sentAnew) {
  const auto within = transmit_.receiveAnswerDueWithinMs();
  if (!within) return false;
  if (sentAnew || !answerWaitRunning_) answerWaitRunning_ = window_.startAnswerWait(*within);
  return answerWaitRunning_;
}

void Form1::retryOwedReceive() {
  const bool owed = transmit_.receiveOwed();
  transmit_.retryOwedReceive();
  if (!closeWaiting_) return;
  if (owed) (void)waitForAnswer(!transmit_.receiveOwed());
  ++closeTries_;
  closeOnceReleased();
  if (closeWaiting_ && closeTries_ == kCloseTriesBeforeNotice && !noticeShown_) {
    noticeShown_ = true;
    window_.showNotice(stillKeyedNotice());
  }
}

void Form1::answerWaitOver() {
  answerWaitRunning_ = false;
  if (!closeWaiting_) return;
  transmit_.receiveAnswerOverdue();
  closeOnceReleased();
}

// A radio that refuses every receive is tried as long as the close waits, as one whose port is
// gone.
void Form1::closeOnceReleased() {
  if (transmit_.receiveOwed()) return;
  if (answerWaitRunning_ && transmit_.receiveAnswerDueWithinMs()) return;
  closeWaiting_ = false;
  closeAnyway_ = true;
  window_.close();
}

void Form1::noticeClosed() {
  noticeShown_ = false;
  closeWaiting_ = false;
  closeAnyway_ = true;
  window_.close();
}

// The keyed radios, and the one whose answer to the receive is still awaited.
std::string Form1::stillKeyedNotice() const {
  std::vector<TransmitTarget> targets;
  for (const KeyedRadio& keyed : transmit_.keyedRadios()) targets.push_back(keyed.target);
  if (const auto awaited = transmit_.receiveAnswerAwaitedFrom()) targets.push_back(*awaited);
  if (targets.empty()) return {};
  std::string radios;
  for (const TransmitTarget& target : targets) {
    if (!radios.empty()) radios += " and ";
    if (std::holds_alternative<ServerRoute>(target.route)) {
      radios += "the radio of " + routeName(target.route);
    } else {
      radios +=
          "the radio at address " + hexAddressText(target.radio) + " on " + routeName(target.route);
    }
  }
  return "kavu could not switch " + radios +
         " to receive. The radio may still be transmitting: switch it to receive at the radio, "
         "and check its cable and the port.\n\nkavu keeps trying while this message is open, and "
         "closes once the radio has been switched to receive or when you click OK.";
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
