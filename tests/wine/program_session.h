#pragma once
// The fixture of the suites that run kavu.exe end to end under Wine, on WineSession: a private X
// display for the suite, probe.exe as the host and the store's editor, kavu in a Wine desktop of
// its own for each start, real input from xdotool; a failed step fails the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_requests.h"
#include "app/station_status.h"
#include "wine/eventually.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/wine_paths.h"
#include "wine/wine_session.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {

using namespace std::chrono_literals;
// kavu's controls, as every suite on this fixture names them.
using product::kCombo1;
using product::kCombo2;
using product::kCommand1;
using product::kLabel3;
using product::kText1;

// The frames of the radio at address 04, the one the suites store.
inline const Bytes kTransmit4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
inline const Bytes kReceive4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
// It takes the command: OK to the controller.
inline const Bytes kOkFrom4 = {0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD};

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (whyKavuCannotRun() || !XvfbDisplay::available()) return;
    display_ = new XvfbDisplay();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (auto why = whyKavuCannotRun()) GTEST_SKIP() << *why;
    if (!display_) GTEST_SKIP() << "no Xvfb";
    session_ = std::make_unique<WineSession>(*display_);
    ASSERT_EQ(ask("reg-clear"), "ok");
  }

  void TearDown() override {
    if (!session_) return;
    session_->endKavu();
    (void)ask("reg-clear");
    session_.reset();
  }

  std::string ask(const std::string& line) { return session_->ask(line); }

  void store(const std::string& section, const std::string& key, const std::string& text) {
    ASSERT_EQ(session_->store(section, key, text), "ok");
  }
  std::string stored(const std::string& section, const std::string& key) {
    return session_->stored(section, key);
  }

  // kavu runs in a Wine desktop of its own on this suite's display: the prefix's default desktop
  // may have been made by a program without a display, and a window could not be shown there.
  void start(const PtyRadio& radio, const std::vector<std::string>& arguments = {}) {
    store("Com", "ComPort", std::to_string(radio.comPort()));
    launch(arguments);
  }
  void launch(const std::vector<std::string>& arguments = {}) {
    desktop_ = session_->newDesktop("kavu-e2e");
    WineSession::Launch how;
    how.desktop = desktop_;
    how.arguments = arguments;
    ASSERT_EQ(session_->launch(how), "ok");
  }
  [[nodiscard]] const std::string& desktop() const { return desktop_; }

  std::string host(const std::string& verb, int command, int state) {
    return ask(verb + " " + std::to_string(command) + " " + std::to_string(state));
  }

  // kavu's answer to the question other programs ask for its state (KAVU_STATUS).
  std::optional<StationStatus> stationState() {
    const auto answer = statusAnswer(1);
    return answer ? unpackStationStatus(*answer) : std::nullopt;
  }
  // What kavu tells of the host's last transmit request (KAVU_STATUS, wParam 2).
  std::optional<HostRequest> lastRequest() {
    const auto answer = statusAnswer(2);
    return answer ? unpackHostRequest(*answer) : std::nullopt;
  }

  Rect rectOf(int id) {
    const std::optional<Rect> rect = session_->screenRect(id);
    EXPECT_TRUE(rect) << "control " << id;
    return rect.value_or(Rect{});
  }

  void xdotool(std::vector<std::string> arguments) {
    const std::string verb = arguments.at(0);
    ASSERT_EQ(session_->xdotool(std::move(arguments)), 0) << "xdotool " << verb;
  }
  void click(int id) { ASSERT_EQ(session_->click(id), 0) << "click on " << id; }

  static inline XvfbDisplay* display_ = nullptr;
  std::unique_ptr<WineSession> session_;
  std::string desktop_;

 private:
  std::optional<std::uint64_t> statusAnswer(int question) {
    std::istringstream in(ask("send-named " + std::string(kStatusMessageName) + " " +
                              std::to_string(question) + " 0"));
    std::string ok;
    std::uint64_t answer = 0;
    in >> ok >> answer;
    if (ok != "ok") return std::nullopt;
    return answer;
  }
};

}  // namespace kavu::winetest
