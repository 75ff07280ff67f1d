#pragma once
// The main window `Form1`, free of the platform: its controls, its four fields, and every handler.
// The Win32 view mirrors these controls and feeds user input in; the wiring in main_win32.cpp
// creates the real store, port and window around it.

#include <cstdint>
#include <string_view>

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

  // The window is closing, by its close box or by the host's exit request.
  void Form_Closing() { transmit_.releaseBeforeClose(); }

  // The serial port's communication event, delivered on the window's thread.
  void comport_OnComm();

  void ApplyTopMost();

  std::int16_t radioAddress() const { return transmit_.radioAddress; }
  std::int16_t controllerAddress() const { return transmit_.controllerAddress; }
  float frameWidth() const { return frameWidth_; }
  bool loaded() const { return loaded_; }

  Label Label1;
  ComboBox Combo1;
  ComboBox Combo2;
  Label Label2;
  TextField Text1;
  Button Command1;
  CheckBox Check1;
  CheckBox Check2;
  Shape Shape1;
  ClickTarget Label3;

 private:
  void requestClose() override { window_.close(); }

  void connectHandlers();
  void fillLists();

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
  float frameWidth_ = 0;
  bool loaded_ = false;
};

}  // namespace kavu
