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
#include "app/window_platform.h"
#include "hostlink/host_link_setup.h"
#include "serial/serial_port.h"
#include "settings/run_overlay_store.h"
#include "settings/settings_store.h"
#include "transmit/transmit_control.h"

namespace kavu {

class Form1 : public PttTarget, private CloseRequest {
 public:
  Form1(SettingsStore& store, SerialPort& comport, WindowPlatform& window, HostLinkSetup& hostLink);

  // Start-up: the load handling, run once before the window is first shown. `commandLine` is the
  // program's argument text.
  void Form_Load(std::string_view commandLine);

  // Carries out a host command (see TransmitControl::ptt).
  void ptt(const std::int32_t& command, const std::int32_t& state) override {
    transmit_.ptt(command, state);
  }

  // A receive frame owed to a keyed radio whose port failed it (see TransmitControl): while one
  // is owed the window calls retryOwedReceive() about once a second.
  [[nodiscard]] bool receiveOwed() const { return transmit_.receiveOwed(); }
  void retryOwedReceive() { transmit_.retryOwedReceive(); }
  void onReceiveOwedChange(std::function<void()> handler) {
    transmit_.onReceiveOwedChange = std::move(handler);
  }

  // The window is closing, by its close box or by the host's exit request.
  void Form_Closing() { transmit_.releaseBeforeClose(); }

  // The serial port's communication event, delivered on the window's thread.
  void comport_OnComm();

  void ApplyTopMost();

  // Where the COM port list learns which ports are present (port numbers, 1 for COM1). The list
  // is made from them now and again each time it drops down. Without it the list is COM1 to COM4.
  void usePresentPorts(std::function<std::vector<int>()> presentPorts);

  std::int16_t radioAddress() const { return transmit_.radioAddress; }
  std::int16_t controllerAddress() const { return transmit_.controllerAddress; }
  float frameWidth() const { return frameWidth_; }
  bool loaded() const { return loaded_; }

  // The window's controls, each made from its entry of the layout table.
  Label Label1{layout::controlSpec(layout::ControlId::Label1)};
  ComboBox Combo1{layout::controlSpec(layout::ControlId::Combo1)};
  ComboBox Combo2{layout::controlSpec(layout::ControlId::Combo2)};
  Label Label2{layout::controlSpec(layout::ControlId::Label2)};
  TextField Text1{layout::controlSpec(layout::ControlId::Text1)};
  Button Command1{layout::controlSpec(layout::ControlId::Command1)};
  CheckBox Check1{layout::controlSpec(layout::ControlId::Check1)};
  CheckBox Check2{layout::controlSpec(layout::ControlId::Check2)};
  Shape Shape1{layout::controlSpec(layout::ControlId::Shape1)};
  ClickTarget Label3{layout::controlSpec(layout::ControlId::Label3)};

  // Every control above once, with its id (Control::id()): the one list of them that the view
  // binds from.
  [[nodiscard]] std::array<AnyControl, layout::kControls.size()> controls() {
    return {&Label1,   &Combo1, &Combo2, &Label2, &Text1,
            &Command1, &Check1, &Check2, &Shape1, &Label3};
  }

 private:
  void requestClose() override { window_.close(); }

  void connectHandlers();
  void fillLists();
  void refreshComPortList();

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
  // Port reconfiguration.
  void comPortChanged();
  void settingsFieldChanged();
  void settingsFieldLeft();

  RunOverlayStore store_;
  SerialPort& comport_;
  WindowPlatform& window_;
  HostLinkSetup& hostLink_;
  TransmitControl transmit_;
  std::function<std::vector<int>()> presentPorts_;
  float frameWidth_ = 0;
  bool loaded_ = false;
};

}  // namespace kavu
