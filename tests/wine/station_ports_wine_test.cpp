// kavu.exe under Wine at a real station: ports above COM4 are listed and used, the system menu's
// About leaves the window as it was, and odd stored values do not hold up the start.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kavu_version.h"
#include "wine/eventually.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/station_session.h"

namespace kavu::winetest {
namespace {

TEST_F(StationTest, PortAboveFourIsListedSelectedAndUsed) {
  PtyRadio com7(7);
  AnnouncedPort present7(asker(), 7);
  store("Icom", "code", "4");
  start(com7);
  EXPECT_EQ(ask("combo-index " + std::to_string(kCombo1)), "ok 6");
  EXPECT_EQ(ask("text " + std::to_string(kCombo1)), "ok COM7");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com7.read(8, 5s), kTransmit4);

  // An adapter plugged in while kavu runs shows when the list is dropped down.
  std::istringstream before(ask("combo-count " + std::to_string(kCombo1)));
  std::string ok;
  int entries = 0;
  before >> ok >> entries;
  ASSERT_EQ(ok, "ok");
  ASSERT_LT(entries, 60);
  AnnouncedPort present60(asker(), 60);
  click(kCommand1);
  click(kCombo1);
  EXPECT_TRUE(
      eventually([&] { return ask("dropped-rows " + std::to_string(kCombo1)) != "none"; }, 10s));
  std::istringstream dropped(ask("dropped-rows " + std::to_string(kCombo1)));
  int rows = 0;
  dropped >> ok >> rows >> entries;
  EXPECT_EQ(ok, "ok");
  EXPECT_GE(rows, 8) << "the open list shows eight entries or more";
  EXPECT_LT(rows, entries) << "and scrolls for the rest";
  EXPECT_EQ(entries, 62) << "COM1 to COM60, then the rig servers";
  xdotool({"key", "Escape"});
  EXPECT_EQ(ask("combo-index " + std::to_string(kCombo1)), "ok 6") << "the choice stays";
  EXPECT_EQ(ask("msgbox 500"), "none");
  EXPECT_EQ(stored("Com", "ComPort"), "ok 7");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(com7.read(8, 5s), kReceive4);
}

// The system menu's item, and F1 for window managers whose Alt+Space opens a menu of their own.
TEST_F(StationTest, AboutFromTheSystemMenuOrF1LeavesTheWindowAsItWas) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const Rect button = rectOf(kCommand1);
  const std::string caption = ask("text " + std::to_string(kCommand1));
  // Keys go to the active window; the pointer over the button gives the display's focus to kavu's
  // desktop without a click.
  xdotool({"mousemove", std::to_string(button.centreX()), std::to_string(button.centreY())});
  ASSERT_TRUE(eventually([&] { return ask("window-state").starts_with("ok 1"); }, 10s))
      << ask("window-state");
  // K: Wine's system menu has an "&About Wine" of its own.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"alt+space", "k"}, std::vector<std::string>{"F1"}}) {
    SCOPED_TRACE(keys.front());
    std::vector<std::string> command{"key", "--delay", "100"};
    command.insert(command.end(), keys.begin(), keys.end());
    xdotool(command);
    const std::string box = ask("msgbox 10000");
    EXPECT_TRUE(box.starts_with("ok About kavu|" + std::string(kVersionText) + "\\n")) << box;
    EXPECT_NE(box.find("MIT licence"), std::string::npos) << box;
    EXPECT_NE(box.find("The guide: "), std::string::npos) << box;
    EXPECT_NE(box.find("README.txt"), std::string::npos) << box;
    EXPECT_EQ(ask("dismiss"), "ok");
    EXPECT_EQ(ask("msgbox 500"), "none") << "one box for one key";
    EXPECT_EQ(radio.read(8, 300ms), Bytes{}) << "About sends nothing";
    EXPECT_EQ(rectOf(kCommand1), button);
    EXPECT_EQ(ask("text " + std::to_string(kCommand1)), caption);
  }
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
}

// Stored values of any size or form start kavu at once: a settings text of a million characters is
// taken as invalid (the default shown and used, nothing stored), and a port number with a fraction
// shows in the list the port that is opened.
TEST_F(StationTest, OutsizedAndFractionalStoredValuesStartAtOnce) {
  PtyRadio com22(22);
  AnnouncedPort present22(asker(), 22);
  store("Icom", "code", "4");
  store("Com", "ComPort", "21.5");
  ASSERT_EQ(ask("reg-set-as Com Settings sz 1000000 9"), "ok");
  const auto started = std::chrono::steady_clock::now();
  launch();
  std::cout << "figure: the window was there "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " ms after the start\n";
  EXPECT_EQ(ask("text " + std::to_string(kText1)), "ok 9600,n,8,1");
  EXPECT_EQ(ask("text " + std::to_string(kCombo1)), "ok COM22");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com22.read(8, 5s), kTransmit4);
  EXPECT_EQ(com22.lineState().speed, B9600);
  EXPECT_EQ(stored("Com", "ComPort"), "ok 21.5") << "nothing stored";
  EXPECT_EQ(ask("msgbox 500"), "none");
}

// The list stops at COM64, but a stored port above it that is present is listed and shown.
TEST_F(StationTest, PresentStoredPortAboveTheListsEndIsShown) {
  PtyRadio com100(100);
  AnnouncedPort present100(asker(), 100);
  store("Icom", "code", "4");
  start(com100);
  EXPECT_EQ(ask("combo-index " + std::to_string(kCombo1)), "ok 99");
  EXPECT_EQ(ask("text " + std::to_string(kCombo1)), "ok COM100");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com100.read(8, 5s), kTransmit4);
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(com100.read(8, 5s), kReceive4);
}

}  // namespace
}  // namespace kavu::winetest
