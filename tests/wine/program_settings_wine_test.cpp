// kavu.exe end to end under Wine, as the operator sets it up: start-up follows the stored
// settings, the options take effect, and the message boxes come where they are due. Real input
// comes from xdotool on a private X display.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "wine/eventually.h"
#include "wine/product_names.h"
#include "wine/program_session.h"
#include "wine/pty_radio.h"

namespace kavu::winetest {
namespace {

TEST_F(ProgramTest, StartsFromTheStoredSettings) {
  PtyRadio radio;
  store("Icom", "code", "148");
  store("Com", "Settings", "19200,e,7,2");
  start(radio);
  // The port is open before the first request: the line carries the stored settings.
  // (A pseudo-terminal keeps no parity or data bits: speed and stop bits tell.)
  const LineState line = radio.lineState();
  EXPECT_EQ(line.speed, B19200);
  EXPECT_TRUE(line.twoStopBits);
  EXPECT_FALSE(line.hardwareFlowControl);
  EXPECT_FALSE(line.softwareFlowControl);

  EXPECT_EQ(ask("text " + std::to_string(kCombo2)), "ok 148");
  EXPECT_EQ(stored("Icom", "code"), "ok 148");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
  EXPECT_EQ(stored("Com", "ComPort"), "ok " + std::to_string(radio.comPort()))
      << "start-up does not rewrite the port";
}

TEST_F(ProgramTest, ExchangeSwitchSwapsTheAddressesForThisRunOnly) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio, {"*"});
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), (Bytes{0xFE, 0xFE, 0xE0, 0x04, 0x1C, 0x00, 0x01, 0xFD}));
  EXPECT_EQ(ask("text " + std::to_string(kCombo2)), "ok 224");
  EXPECT_EQ(stored("Icom", "code"), "ok 4");
}

TEST_F(ProgramTest, ReceivedDataIsDrainedAndRequestsGoOn) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const Bytes answer = {0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD};
  for (int i = 0; i < 200; ++i) radio.write(answer);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  for (int i = 0; i < 50 && radio.unreadByProgram() > 0; ++i) (void)ask("wait-window 100");
  EXPECT_EQ(radio.unreadByProgram(), 0u);
}

TEST_F(ProgramTest, InvalidSettingsAreReportedWhenTheFieldIsLeft) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  click(kCommand1);  // More>>: the settings field becomes usable
  ASSERT_EQ(ask("text " + std::to_string(kCommand1)), "ok &Less<<");
  click(kText1);
  xdotool({"key", "--delay", "20", "ctrl+a", "BackSpace"});
  xdotool({"type", "--delay", "20", "9600,n,8"});
  xdotool({"key", "Tab"});
  EXPECT_EQ(ask("msgbox 10000"), "ok kavu|Invalid comport settings");
  EXPECT_EQ(stored("Com", "Settings"), "ok 9600,n,8");

  // A host request while the box is shown is handled: the port is closed, nothing is sent.
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 500ms), Bytes{});
  EXPECT_EQ(ask("dismiss"), "ok");
  // Reopened with the last settings it accepted.
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(radio.lineState().speed, B9600);
}

TEST_F(ProgramTest, ChoosingAnotherComPortMovesTheFrames) {
  PtyRadio com2(2);
  PtyRadio com3(3);
  store("Icom", "code", "4");
  start(com2);
  EXPECT_EQ(ask("combo-index " + std::to_string(kCombo1)), "ok 1");
  click(kCommand1);
  click(kCombo1);
  xdotool({"key", "--delay", "50", "Escape", "Down"});
  EXPECT_TRUE(
      eventually([&] { return ask("combo-index " + std::to_string(kCombo1)) == "ok 2"; }, 10s));
  EXPECT_EQ(ask("msgbox 1000"), "none");
  EXPECT_EQ(stored("Com", "ComPort"), "ok 3");

  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com3.read(8, 5s), kTransmit4);
  EXPECT_EQ(com2.read(8, 300ms), Bytes{});
}

TEST_F(ProgramTest, ChoosingAMissingComPortReportsIt) {
  PtyRadio com3(3);
  store("Icom", "code", "4");
  start(com3);
  click(kCommand1);
  click(kCombo1);
  // COM4 leads nowhere in the test prefix.
  xdotool({"key", "--delay", "50", "Escape", "Down"});
  EXPECT_TRUE(
      eventually([&] { return ask("combo-index " + std::to_string(kCombo1)) == "ok 3"; }, 10s));
  EXPECT_EQ(ask("msgbox 10000"), "ok kavu|Com port error");
  EXPECT_EQ(ask("dismiss"), "ok");
  EXPECT_EQ(stored("Com", "ComPort"), "ok 4") << "the number the port took is stored";
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com3.read(8, 500ms), Bytes{}) << "the port is closed";
}

}  // namespace
}  // namespace kavu::winetest
