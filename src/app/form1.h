#pragma once
// The main window `Form1`, free of the platform: its controls, its four fields, and every handler.
// The Win32 view mirrors these controls and feeds user input in; the wiring in main_win32.cpp
// creates the real store, port and window around it.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/controls.h"
#include "app/link_watch.h"
#include "app/window_platform.h"
#include "hostlink/host_link_setup.h"
#include "settings/run_overlay_store.h"
#include "settings/settings_store.h"
#include "transmit/command_port.h"
#include "transmit/serial_link.h"
#include "transmit/station_link.h"
#include "transmit/transmit_control.h"

namespace kavu {

class ResumeNext;

class Form1 : public PttTarget, private CloseRequest {
 public:
  // `errandPorts` makes the ports that carry an unkey to a radio keyed on another COM port than
  // the one the user has chosen since (see SerialLink); `serverLinks` makes the link to a rig
  // server (`Com\Link`), without which none is reached.
  Form1(SettingsStore& store, CommandPort& comport, WindowPlatform& window, HostLinkSetup& hostLink,
        SerialLink::PortMaker errandPorts = {}, StationLink::ServerLinkMaker serverLinks = {});

  // Start-up: the load handling, run once before the window is first shown. `commandLine` is the
  // program's argument text.
  void Form_Load(std::string_view commandLine);

  // Carries out a host command (see TransmitControl::ptt).
  void ptt(const std::int32_t& command, const std::int32_t& state) override {
    transmit_.ptt(command, state);
  }

  // A receive owed to a keyed radio whose port failed it or that refused it (see
  // TransmitControl): while one is owed the window calls retryOwedReceive() about once a second.
  [[nodiscard]] bool receiveOwed() const { return transmit_.receiveOwed(); }
  void retryOwedReceive();
  void onReceiveOwedChange(std::function<void()> handler) {
    transmit_.onReceiveOwedChange = std::move(handler);
  }
  // The radio's answer to the last transmit command on the port (see TransmitControl).
  void radioAnswered(std::uint8_t radio, bool toTransmit, RadioAnswer answer);
  // The radios kavu keyed and has not switched back to receive.
  [[nodiscard]] const std::vector<KeyedRadio>& keyedRadios() const {
    return transmit_.keyedRadios();
  }

  // The window is asked to close, by its close box, the host's exit request or the end of the
  // session: every keyed radio is switched to receive first. True when the window may go now.
  // While an unkey is owed it may not: the window stays and the unkey is tried again each time
  // retryOwedReceive() runs; after kCloseTriesBeforeNotice tries the operator is told, in a notice
  // that holds up nothing, which radio may still be transmitting. The window closes once the
  // unkey goes out, or when the operator closes the notice (noticeClosed()).
  // An unkey that went out to a radio that answers (see TransmitControl::receiveAnswerDueWithinMs)
  // holds the window until its answer, for no longer than the answer may take (answerWaitOver()):
  // OK or no answer in that time closes it, NG makes the unkey owed again. A radio that never
  // answers (a one-way interface) holds it that long and no longer, and brings no notice.
  [[nodiscard]] bool Form_Closing();
  void noticeClosed();
  // The time the window gave the unkey's answer is up.
  void answerWaitOver();
  // A close waits for an owed unkey or for the answer to one.
  [[nodiscard]] bool closeWaits() const { return closeWaiting_; }
  // Which radios may still be transmitting, in words for the operator (empty when none).
  [[nodiscard]] std::string stillKeyedNotice() const;
  static constexpr int kCloseTriesBeforeNotice = 3;

  // Another program's search of kavu's port (port_handover.h). stepAside releases a keyed radio
  // as a close does and closes the port; takePortBack shows the port, line settings and radio
  // address stored meanwhile and opens the port on them, without storing or reporting anything.
  void stepAside();
  void takePortBack();

  // The serial port's communication event, delivered on the window's thread.
  void comport_OnComm();

  // The rig server kavu keys through (`Com\Link`), or nullopt for the COM port; the stored text
  // was read by start-up. linkProblem() says what was wrong with a text that named no link (the
  // COM port is used then), for the operator; empty when it was fine.
  [[nodiscard]] const std::optional<link::ServerAddress>& rigServer() const {
    return link_.chosenServer();
  }
  [[nodiscard]] const std::string& linkProblem() const { return linkProblem_; }
  // The chosen server as the icon and the status see it.
  [[nodiscard]] const LinkWatch& rigServerWatch() const { return linkWatch_; }
  void observeServerFrames(FrameObserver* observer) { linkWatch_.observeFrames(observer); }
  // The server links have news (on the window's thread): answers go to the transmit core, a
  // server back in reach gets what is owed to it.
  void rigServerEvents();
  // Called whenever what rigServerWatch() shows may have changed.
  std::function<void()> onRigServerChange;

  void ApplyTopMost();

  // Where the COM port list learns which ports are present (port numbers, 1 for COM1). The list
  // is made from them now and again each time it drops down. Without it the list is COM1 to COM4.
  // `presentPorts` answers at once with what is known; `askForScan`, when given, is asked at each
  // drop-down to find the ports again, off the window's thread, and presentPortsChanged() tells
  // that it found others.
  void usePresentPorts(std::function<std::vector<int>()> presentPorts,
                       std::function<void()> askForScan = {});
  // A port kavu could not open (missing at start, say: a USB radio's port exists only while the
  // radio is on) is opened as soon as the present ports list it, without a message.
  void presentPortsChanged();

  std::int16_t radioAddress() const { return transmit_.radioAddress; }
  std::int16_t controllerAddress() const { return transmit_.controllerAddress; }
  float frameWidth() const { return frameWidth_; }
  bool loaded() const { return loaded_; }

  // The window's controls, each made from its entry of the layout table, in the table's order.
  ComboBox Combo1{layout::controlSpec(layout::ControlId::Combo1)};
  TextField Text1{layout::controlSpec(layout::ControlId::Text1)};
  Label Label1{layout::controlSpec(layout::ControlId::Label1)};
  Label Label2{layout::controlSpec(layout::ControlId::Label2)};
  CheckBox Check1{layout::controlSpec(layout::ControlId::Check1)};
  Button Command1{layout::controlSpec(layout::ControlId::Command1)};
  CheckBox Check2{layout::controlSpec(layout::ControlId::Check2)};
  ClickTarget Label3{layout::controlSpec(layout::ControlId::Label3)};
  ComboBox Combo2{layout::controlSpec(layout::ControlId::Combo2)};
  Shape Shape1{layout::controlSpec(layout::ControlId::Shape1)};

  // Every control above once, in the layout table's order: the one list of them that the view
  // binds from and the options panel is set from (a test holds it to the table).
  [[nodiscard]] std::array<AnyControl, layout::kControls.size()> controls() {
    return {&Combo1,   &Text1,  &Label1, &Label2, &Check1,
            &Command1, &Check2, &Label3, &Combo2, &Shape1};
  }

 private:
  void requestClose() override { window_.close(); }

  void connectHandlers();
  // Steps of start-up that taking the port back runs again.
  void readRadioAddress(ResumeNext& steps);
  void showRadioAddress(ResumeNext& steps);
  void loadStoredPort(ResumeNext& steps);
  void fillLists();
  void refreshComPortList();
  void comPortListDroppedDown();
  void openPortThatAppeared();

  // Radio selector.
  void radioSelectorChanged();
  // TX indicator.
  void manualToggle();
  // Options panel.
  void moreLessClicked();
  void runMinimizedClicked();
  void topClicked();
  void setOptionControlsEnabled(bool enabled);
  [[nodiscard]] bool applyCollapsedWidth();
  [[nodiscard]] bool applyExpandedWidth();
  void closeOnceReleased();
  [[nodiscard]] bool waitForAnswer(bool sentAnew);
  // Port reconfiguration.
  void releaseBeforeRouteChange(std::optional<std::int16_t> port,
                                std::optional<std::string> settings);
  [[nodiscard]] std::optional<Route> routeWith(std::optional<std::int16_t> port,
                                               std::optional<std::string> settings);
  void comPortChanged();
  void settingsFieldChanged();
  void settingsFieldLeft();

  RunOverlayStore store_;
  CommandPort& comport_;
  WindowPlatform& window_;
  HostLinkSetup& hostLink_;
  void chooseLink(std::string_view stored);
  // The rig server an entry of the port list stands for, if it is one.
  [[nodiscard]] std::optional<link::LinkKind> serverEntry(int index) const;
  [[nodiscard]] int serverEntryIndex(link::LinkKind kind) const;
  void showChosenServer();
  void showWhatTheLinkFieldsHold();
  // The user chose a server in the port list or typed its HOST:PORT: keyed radios the change
  // leads away from are switched to receive first, the COM port is left to the server, and the
  // choice is stored.
  void useServer(const link::ServerAddress& server);
  void leaveServer(std::int16_t port);
  void serverFieldChanged();
  void serverFieldLeft();
  void rigServerCommand(const link::ServerAddress& server, bool transmit, bool sent);
  void forgetUnneededServers();

  SerialLink serialLink_;
  StationLink link_;
  LinkWatch linkWatch_;
  std::string linkProblem_;
  bool showingServer_ = false;  // the settings field's caption and tips say a server's
  TransmitControl transmit_;
  std::function<std::vector<int>()> presentPorts_;
  std::function<void()> askForPortScan_;
  float frameWidth_ = 0;
  bool loaded_ = false;
  // Closing waits for an owed unkey: how many tries it has waited, and whether the operator has
  // been told or has given up.
  bool closeWaiting_ = false;
  int closeTries_ = 0;
  bool noticeShown_ = false;
  bool closeAnyway_ = false;
  bool answerWaitRunning_ = false;   // the window's time for the unkey's answer runs
  bool addressesExchanged_ = false;  // started with "*"
};

}  // namespace kavu
