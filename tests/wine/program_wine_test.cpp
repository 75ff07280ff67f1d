// kavu.exe end to end under Wine: a host program sends the registered message, the frames arrive
// on a pseudo-terminal COM port, start-up follows the stored settings, and the message boxes come
// where they are due. Real input comes from xdotool on a private X display.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/host_requests.h"
#include "app/state_icon.h"
#include "app/station_status.h"
#include "kavu_version.h"
#include "wine/eventually.h"
#include "wine/program_session.h"
#include "wine/process.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/rig_servers.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

const Bytes kTransmit4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kReceive4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
// The radio at address 04 takes the command: OK to the controller.
const Bytes kOkFrom4 = {0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD};

using product::kCombo1;
using product::kCombo2;
using product::kCommand1;
using product::kLabel3;
using product::kText1;


TEST_F(ProgramTest, HostRequestsKeyAndUnkeyTheRadioByteExact) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);

  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(host("post", 0, 0), "ok");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);

  // Pairs that mean nothing send nothing; the next request's frame comes next on the line.
  EXPECT_EQ(host("send", 0, 2), "ok 0");
  EXPECT_EQ(host("send", 7, 1), "ok 0");
  EXPECT_EQ(ask("send-named OTHERFUNC 0 1"), "ok 0");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);

  // A new radio address takes effect with the next transmit frame, and with every frame once no
  // radio is keyed; the keyed radio's receive still goes to it. All three 00 bytes go out.
  store("Icom", "code", "0");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), (Bytes{0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), (Bytes{0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
  store("Icom", "code", "4");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
}

TEST_F(ProgramTest, ExitRequestUnkeysAndEndsTheProgram) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);

  const std::string pid = ask("pid");
  ASSERT_EQ(pid.rfind("ok ", 0), 0u) << pid;

  (void)host("send", 1, 0);
  EXPECT_EQ(radio.read(8, 5s), kReceive4) << "the keyed transmitter is released first";
  EXPECT_EQ(ask("window-gone 10000"), "ok");
  EXPECT_EQ(ask("process-gone " + pid.substr(3) + " 15000"), "ok");
}

TEST_F(ProgramTest, EndOfTheWindowsSessionUnkeysTheRadio) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(ask("end-session"), "ok");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
}

// Another program stores a model name as the radio address while the radio is keyed: the store
// gives no address, and every way of unkeying still reaches the radio on the air. (Typed into the
// selector, the first key already unkeys it: keyed_radio_wine_test.cpp.)
TEST_F(ProgramTest, AModelNameStoredWhileKeyedLeavesNoRadioOnTheAir) {
  enum class Unkey { HostRequest, IndicatorClick, ExitRequest, AltF4, EndOfSession };
  const std::pair<Unkey, const char*> ways[] = {
      {Unkey::HostRequest, "host request"},    {Unkey::IndicatorClick, "click on the indicator"},
      {Unkey::ExitRequest, "exit request"},    {Unkey::AltF4, "Alt+F4"},
      {Unkey::EndOfSession, "end of session"},
  };
  for (const auto& [way, name] : ways) {
    SCOPED_TRACE(name);
    // A probe that has joined the desktop of a kavu that has gone cannot join the next one.
    if (way != ways[0].first) {
      probe_ = std::make_unique<WineProcess>(windowsBuildDir() / "probe.exe",
                                             std::vector<std::string>{}, options());
    }
    PtyRadio radio;
    store("Icom", "code", "4");
    start(radio);
    const std::string pid = ask("pid");
    ASSERT_EQ(pid.rfind("ok ", 0), 0u) << pid;
    EXPECT_EQ(host("send", 0, 1), "ok 0");
    ASSERT_EQ(radio.read(8, 5s), kTransmit4);

    store("Icom", "code", "IC-7300");
    EXPECT_EQ(host("send", 0, 1), "ok 0");
    EXPECT_EQ(radio.read(8, 300ms), Bytes{}) << "no transmit frame without an address";

    switch (way) {
      case Unkey::HostRequest:
        EXPECT_EQ(host("send", 0, 0), "ok 0");
        break;
      case Unkey::IndicatorClick:
        click(kLabel3);
        break;
      case Unkey::ExitRequest:
        (void)host("send", 1, 0);
        break;
      case Unkey::AltF4:
        xdotool({"key", "alt+F4"});
        break;
      case Unkey::EndOfSession:
        EXPECT_EQ(ask("end-session"), "ok");
        break;
    }
    EXPECT_EQ(radio.read(8, 10s), kReceive4);
    EXPECT_EQ(stored("Icom", "code"), "ok IC-7300") << "the typed text stays stored";
    if (way == Unkey::HostRequest || way == Unkey::IndicatorClick || way == Unkey::EndOfSession) {
      EXPECT_EQ(ask("msgbox 500"), "none");
      (void)host("send", 1, 0);  // the window stays until it is closed
      EXPECT_EQ(radio.read(8, 500ms), Bytes{}) << "unkeyed already: nothing more to send";
    }
    EXPECT_EQ(ask("window-gone 15000"), "ok");
    // The next start must not meet this kavu on its way out.
    EXPECT_EQ(ask("process-gone " + pid.substr(3) + " 15000"), "ok");
    kavu_.reset();
  }
}

// The cable is pulled while the radio transmits and the host unkeys: the receive frame cannot be
// written. kavu writes it by itself as soon as the device is back, and shows no box meanwhile.
TEST_F(ProgramTest, AnUnkeyLostWithTheDeviceIsSentWhenItComesBack) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  ASSERT_EQ(radio.read(8, 5s), kTransmit4);

  radio.unplug();
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(ask("msgbox 1500"), "none") << "the retries are silent";
  radio.replug();
  EXPECT_EQ(radio.read(8, 15s), kReceive4) << "without another request";
  EXPECT_EQ(radio.read(8, 2500ms), Bytes{}) << "once, and nothing else of kavu's own";

  // Only an owed receive frame is sent by itself: a transmit frame that fails is not retried.
  radio.unplug();
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  radio.replug();
  EXPECT_EQ(radio.read(8, 2500ms), Bytes{});
}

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

// ---- A real station: ports above COM4, the state icon, one kavu at a time --------------------

// A serial port as its driver announces it while the device is there; withdrawn at scope end.
class AnnouncedPort {
 public:
  AnnouncedPort(std::function<std::string(const std::string&)> ask, int port)
      : ask_(std::move(ask)), port_(port) {
    EXPECT_EQ(ask_("announce-port " + std::to_string(port_)), "ok");
  }
  ~AnnouncedPort() { (void)ask_("withdraw-port " + std::to_string(port_)); }
  AnnouncedPort(const AnnouncedPort&) = delete;
  AnnouncedPort& operator=(const AnnouncedPort&) = delete;

 private:
  std::function<std::string(const std::string&)> ask_;
  int port_;
};

class StationTest : public ProgramTest {
 protected:
  std::function<std::string(const std::string&)> asker() {
    return [this](const std::string& line) { return ask(line); };
  }

  // The screen under the left end of the title bar, where the window's small icon is drawn.
  struct Screen {
    int width = 0, height = 0, iconSize = 0;
    std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB
  };
  std::optional<Screen> captionPixels() {
    std::istringstream in(ask("caption-pixels"));
    std::string ok;
    Screen screen;
    in >> ok >> screen.width >> screen.height >> screen.iconSize;
    if (ok != "ok" || screen.width <= 0 || screen.height <= 0) return std::nullopt;
    screen.pixels.resize(static_cast<std::size_t>(screen.width * screen.height));
    for (auto& pixel : screen.pixels) in >> std::hex >> pixel;
    if (!in) return std::nullopt;
    return screen;
  }

  // The best share, over every place in the strip, of the icon's opaque pixels (disc, rim and
  // mark) that the screen shows in their colours: 1.0 where the picture is drawn unchanged.
  static double bestMatch(const Screen& screen, IconState state) {
    const IconPixels icon = renderStateIcon(state, screen.iconSize);
    auto channel = [](std::uint32_t value, int shift) {
      return static_cast<int>((value >> shift) & 0xFF);
    };
    double best = 0;
    for (int top = 0; top + icon.size <= screen.height; ++top) {
      for (int left = 0; left + icon.size <= screen.width; ++left) {
        int opaque = 0, same = 0;
        for (int y = 0; y < icon.size; ++y) {
          for (int x = 0; x < icon.size; ++x) {
            const std::uint32_t want = icon.argb[static_cast<std::size_t>(y * icon.size + x)];
            if ((want >> 24) != 0xFF) continue;
            ++opaque;
            const std::uint32_t got =
                screen.pixels[static_cast<std::size_t>((top + y) * screen.width + left + x)];
            bool close = true;
            for (int shift : {0, 8, 16}) {
              close = close && std::abs(channel(want, shift) - channel(got, shift)) <= 8;
            }
            if (close) ++same;
          }
        }
        if (opaque > 0) best = std::max(best, static_cast<double>(same) / opaque);
      }
    }
    return best;
  }

  // kavu's answer to the question other programs ask for its state (KAVU_STATUS).
  std::optional<StationStatus> stationState() {
    std::istringstream in(ask("send-named " + std::string(kStatusMessageName) + " 1 0"));
    std::string ok;
    std::uint64_t answer = 0;
    in >> ok >> answer;
    if (ok != "ok") return std::nullopt;
    return unpackStationStatus(answer);
  }

  // A kavu that has taken the exit, held after it and before it has gone: "ok <pid>" and
  // "ok <thread>" of it.
  void holdKavuClosing(const PtyRadio& radio, std::string& pid, std::string& heldThread) {
    store("Icom", "code", "4");
    start(radio);
    pid = ask("pid");
    ASSERT_EQ(host("send", 1, 0), "ok 0");
    heldThread = ask("suspend");
    ASSERT_TRUE(heldThread.starts_with("ok ")) << heldThread;
  }

  // What kavu tells of the host's last transmit request (KAVU_STATUS, wParam 2).
  std::optional<HostRequest> lastRequest() {
    std::istringstream in(ask("send-named " + std::string(kStatusMessageName) + " 2 0"));
    std::string ok;
    std::uint64_t answer = 0;
    in >> ok >> answer;
    if (ok != "ok") return std::nullopt;
    return unpackHostRequest(answer);
  }
  bool lastRequestIs(const HostRequest& expected) {
    const auto request = lastRequest();
    return request && *request == expected;
  }

  // The title bar shows the icon of `state`, its mark included: the picture of that state is
  // found there, and the pictures of the other four states, which differ in colour or in their
  // marks, are not. (Wine answers WM_GETICON only inside the window's own process, so the icon is
  // read off the screen.)
  void expectIcon(IconState state, const char* when) {
    std::optional<Screen> screen;
    const bool shown = eventually(
        [&] { return (screen = captionPixels()) && bestMatch(*screen, state) >= 0.97; }, 10s);
    ASSERT_TRUE(screen) << when;
    EXPECT_TRUE(shown) << "icon " << static_cast<int>(state) << " " << when << ": best match "
                       << bestMatch(*screen, state);
    for (IconState other : {IconState::Receive, IconState::Transmit, IconState::PortDown,
                            IconState::RadioRefused, IconState::NoAnswer}) {
      if (other == state) continue;
      EXPECT_LT(bestMatch(*screen, other), 0.9)
          << "icon " << static_cast<int>(other) << " is not shown " << when;
    }
  }
};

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

TEST_F(StationTest, SystemMenuShowsAboutAndLeavesTheWindowAsItWas) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const Rect button = rectOf(kCommand1);
  const std::string caption = ask("text " + std::to_string(kCommand1));
  // Alt+Space goes to the active window; the pointer over the button gives the display's focus
  // to kavu's desktop without a click.
  xdotool({"mousemove", std::to_string(button.centreX()), std::to_string(button.centreY())});
  ASSERT_TRUE(eventually([&] { return ask("window-state").starts_with("ok 1"); }, 10s))
      << ask("window-state");
  // K: Wine's system menu has an "&About Wine" of its own.
  xdotool({"key", "--delay", "100", "alt+space", "k"});
  const std::string box = ask("msgbox 10000");
  EXPECT_TRUE(box.starts_with("ok About kavu|" + std::string(kVersionText) + "\\n")) << box;
  EXPECT_NE(box.find("MIT licence"), std::string::npos) << box;
  EXPECT_NE(box.find("The guide: "), std::string::npos) << box;
  EXPECT_NE(box.find("README.txt"), std::string::npos) << box;
  EXPECT_EQ(ask("dismiss"), "ok");
  EXPECT_EQ(radio.read(8, 300ms), Bytes{}) << "About sends nothing";
  EXPECT_EQ(rectOf(kCommand1), button);
  EXPECT_EQ(ask("text " + std::to_string(kCommand1)), caption);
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

// The radio answers each command, as a radio that takes it does.
TEST_F(StationTest, IconFollowsTheTransmitState) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  expectIcon(IconState::Receive, "at start");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  radio.write(kOkFrom4);
  expectIcon(IconState::Transmit, "after a transmit request");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(kOkFrom4);
  expectIcon(IconState::Receive, "after a receive request");
}

// A radio that never answers (wrong baud rate, wrong address, broken cable): the frame is written
// and the indicator follows, but the icon and the state tell that nothing came back, once the
// time given to the answer is up and not before; the next answer or the next command ends it.
TEST_F(StationTest, IconAndStateShowWhenTheRadioDoesNotAnswer) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const auto atStart = stationState();
  ASSERT_TRUE(atStart);
  EXPECT_EQ(atStart->answer, RadioAnswer::None);
  EXPECT_EQ(atStart->port, radio.comPort());

  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  std::optional<StationStatus> state;
  ASSERT_TRUE(eventually(
      [&] { return (state = stationState()) && state->answer == RadioAnswer::Missing; }, 10s));
  const auto seenMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  std::cout << "figure: 'no answer' seen " << seenMs
            << " ms after the request (given: " << answerDueWithinMs(LineSettings{}) << " ms)\n";
  // Not before the time given is up; a window timer may round its time to its granularity.
  constexpr long long kTimerGranularityMs = 10;
  EXPECT_GE(seenMs + kTimerGranularityMs, answerDueWithinMs(LineSettings{}));
  EXPECT_EQ(state->icon, IconState::NoAnswer);
  EXPECT_TRUE(state->indicatorTransmit) << "the indicator still shows what was written";
  EXPECT_TRUE(state->lastFrameWritten);
  expectIcon(IconState::NoAnswer, "after a transmit request nobody answered");

  radio.write(kOkFrom4);  // late, but an answer
  expectIcon(IconState::Transmit, "once the radio has answered after all");
  EXPECT_EQ(radio.read(1, 500ms), Bytes{}) << "nothing is sent because of an answer";

  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  expectIcon(IconState::NoAnswer, "after a receive request nobody answered");
  EXPECT_EQ(radio.read(1, 500ms), Bytes{}) << "nor because of its absence";
}

// A radio that answers every command at once is never taken for a silent one.
TEST_F(StationTest, AnAnsweringRadioIsNeverNoAnswer) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  for (int state : {1, 0, 1, 0}) {
    EXPECT_EQ(host("send", 0, state), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), state == 1 ? kTransmit4 : kReceive4);
    Bytes echoAndOk = state == 1 ? kTransmit4 : kReceive4;
    echoAndOk.insert(echoAndOk.end(), kOkFrom4.begin(), kOkFrom4.end());
    radio.write(echoAndOk);
    std::optional<StationStatus> seen;
    ASSERT_TRUE(eventually(
        [&] { return (seen = stationState()) && seen->answer == RadioAnswer::Accepted; }, 10s));
    // Asked again and again for well past the time given: never "no answer".
    const auto until = std::chrono::steady_clock::now() +
                       3 * std::chrono::milliseconds(answerDueWithinMs(LineSettings{}));
    while (std::chrono::steady_clock::now() < until) {
      seen = stationState();
      ASSERT_TRUE(seen);
      EXPECT_NE(seen->answer, RadioAnswer::Missing) << "state " << state;
      EXPECT_NE(seen->icon, IconState::NoAnswer) << "state " << state;
    }
  }
  expectIcon(IconState::Receive, "after the last request");
}

// Requests in quick succession change the state several times within one display frame; the icon
// is set at most once a frame, and must still come to rest on the state of the last request. The
// radio answers each command, so that the icon shows the transmit state rather than "no answer".
TEST_F(StationTest, IconShowsTheLastOfRequestsInQuickSuccession) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  expectIcon(IconState::Receive, "at start");
  for (const int state : {1, 0, 1, 0, 1}) {
    EXPECT_EQ(host("send", 0, state), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), state == 1 ? kTransmit4 : kReceive4);
    radio.write(kOkFrom4);
  }
  expectIcon(IconState::Transmit, "after requests ending in transmit");
  for (const int state : {0, 1, 0}) {
    EXPECT_EQ(host("send", 0, state), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), state == 1 ? kTransmit4 : kReceive4);
    radio.write(kOkFrom4);
  }
  expectIcon(IconState::Receive, "after requests ending in receive");
}

// A program that sent a request learns what became of that one: a click on the indicator is no
// host request, and a frame of kavu's own that goes out before the radio's answer overtakes it.
TEST_F(StationTest, TheHostsLastRequestIsToldApartFromKavusOwnFrames) {
  PtyRadio radio;
  store("Icom", "code", "4");
  // At 50 baud an answer is given 4.7 s: the click below comes well within it.
  store("Com", "Settings", "50,n,8,1");
  start(radio);
  EXPECT_TRUE(lastRequestIs(HostRequest{})) << "no request yet";
  EXPECT_EQ(host("post", 0, 1), "ok");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  radio.write(kOkFrom4);
  EXPECT_TRUE(eventually(
      [&] {
        return lastRequestIs({1, FrameKind::Transmit, true, RequestAnswer::Accepted});
      },
      10s));

  click(kLabel3);  // the manual toggle: receive
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(kOkFrom4);
  EXPECT_TRUE(eventually(
      [&] {
        const auto state = stationState();
        return state && state->framesTried == 2 && state->answer == RadioAnswer::Accepted &&
               !state->answerAwaited;
      },
      10s))
      << "the click's frame is answered";
  EXPECT_TRUE(lastRequestIs({1, FrameKind::Transmit, true, RequestAnswer::Accepted}))
      << "the click is not the host's";

  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_TRUE(lastRequestIs({2, FrameKind::Transmit, true, RequestAnswer::Awaited}));
  // Before the radio has answered; beside the first click, so that the two make no double click.
  const Rect indicator = rectOf(kLabel3);
  xdotool({"mousemove", std::to_string(indicator.left + 2), std::to_string(indicator.centreY()),
           "click", "1"});
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(kOkFrom4);
  EXPECT_TRUE(eventually(
      [&] {
        return lastRequestIs({2, FrameKind::Transmit, true, RequestAnswer::Overtaken});
      },
      10s));
}

// The state is current: the radio's last answer is forgotten when the radio address or the port
// changes, and an unplugged device shows as not working without waiting for the next write.
TEST_F(StationTest, StateForgetsAnotherRadiosAnswerAndSeesAnUnplugAtOnce) {
  PtyRadio com3(3);
  store("Icom", "code", "4");
  start(com3);
  auto answerIs = [&](RadioAnswer answer) {
    const auto state = stationState();
    return state && state->answer == answer;
  };
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(com3.read(8, 5s), kTransmit4);
  com3.write(kOkFrom4);
  ASSERT_TRUE(eventually([&] { return answerIs(RadioAnswer::Accepted); }, 10s));

  click(kCommand1);  // More>>
  click(kCombo2);
  xdotool({"key", "--delay", "20", "End", "shift+Home", "BackSpace"});
  xdotool({"type", "--delay", "20", "5"});
  ASSERT_TRUE(eventually([&] { return stored("Icom", "code") == "ok 5"; }, 10s));
  EXPECT_EQ(com3.read(8, 5s), kReceive4) << "the keyed radio is unkeyed before the change";
  EXPECT_TRUE(answerIs(RadioAnswer::None)) << "radio 4's OK is not radio 5's";

  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(com3.read(8, 5s), (Bytes{0xFE, 0xFE, 0x05, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
  com3.write(Bytes{0xFE, 0xFE, 0xE0, 0x05, 0xFB, 0xFD});
  ASSERT_TRUE(eventually([&] { return answerIs(RadioAnswer::Accepted); }, 10s));
  click(kCombo1);
  xdotool({"key", "--delay", "50", "Escape", "Down"});  // COM4 leads nowhere
  EXPECT_EQ(ask("msgbox 10000"), "ok kavu|Com port error");
  EXPECT_EQ(ask("dismiss"), "ok");
  const auto moved = stationState();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->port, 4);
  EXPECT_EQ(moved->answer, RadioAnswer::None) << "COM3's radio's OK is not COM4's";
}

TEST_F(StationTest, AnUnpluggedDeviceShowsAsNotWorkingWithoutAWrite) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  radio.write(kOkFrom4);
  ASSERT_TRUE(eventually([&] { return stationState()->answer == RadioAnswer::Accepted; }, 10s));
  const auto pulled = std::chrono::steady_clock::now();
  radio.unplug();
  std::optional<StationStatus> state;
  EXPECT_TRUE(eventually(
      [&] {
        state = stationState();
        return state && !state->portWorking && state->problem == PortError::DeviceGone;
      },
      10s))
      << "no request was sent meanwhile";
  std::cout << "figure: the unplug was seen "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - pulled)
                   .count()
            << " ms after it\n";
  EXPECT_EQ(state->icon, IconState::PortDown);
  expectIcon(IconState::PortDown, "after the unplug");
  radio.replug();
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 15s), kReceive4) << "the next write finds the device again";
  EXPECT_TRUE(eventually([&] { return stationState()->portWorking; }, 10s));
}

TEST_F(StationTest, IconGreyWithTheStoredPortMissing) {
  store("Icom", "code", "4");
  store("Com", "ComPort", "4");  // leads nowhere in the test prefix
  launch();
  expectIcon(IconState::PortDown, "with the port missing");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  expectIcon(IconState::PortDown, "after a request that could not be written");
  const auto state = stationState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->port, 4);
  EXPECT_FALSE(state->portOpen);
  EXPECT_EQ(state->problem, PortError::NotFound);
  EXPECT_EQ(state->lastFrame, FrameKind::Transmit);
  EXPECT_FALSE(state->lastFrameWritten);
  EXPECT_FALSE(state->indicatorTransmit);
  EXPECT_EQ(state->icon, IconState::PortDown);
}

// PC and kavu first, radio later: the stored port is missing and unlisted at start; switching the
// radio on makes its port appear, and kavu opens it by itself, without a message, so that the
// host's next request keys the radio.
TEST_F(StationTest, APortThatAppearsAfterTheStartIsOpened) {
  PtyRadio radio;
  radio.unplug();
  // Left listed at the end, as the prefix had it, whatever the test found.
  struct ListedAgain {
    std::function<std::string(const std::string&)> ask;
    int port;
    ~ListedAgain() { (void)ask("announce-port " + std::to_string(port)); }
  } listedAgain{asker(), radio.comPort()};
  ASSERT_EQ(ask("unlist-port " + std::to_string(radio.comPort())), "ok");
  store("Icom", "code", "4");
  start(radio);
  expectIcon(IconState::PortDown, "with the port missing");
  ASSERT_TRUE(stationState());
  EXPECT_FALSE(stationState()->portOpen);

  radio.replug();
  ASSERT_EQ(ask("announce-port " + std::to_string(radio.comPort())), "ok");
  EXPECT_TRUE(eventually(
      [&] {
        const auto state = stationState();
        return state && state->portOpen;
      },
      10s))
      << "kavu opened the port that appeared";
  EXPECT_EQ(ask("msgbox 500"), "none");
  expectIcon(IconState::Receive, "once the port is open");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
}

TEST_F(StationTest, IconAmberWhenTheRadioRefusesTheTransmitCommand) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  // An older radio, as sim-radio --no-transmit-command plays it: echo on the bus, then NG.
  Bytes answer = kTransmit4;
  for (std::uint8_t byte : {0xFE, 0xFE, 0xE0, 0x04, 0xFA, 0xFD}) answer.push_back(byte);
  radio.write(answer);
  expectIcon(IconState::RadioRefused, "after NG");
  // The radio takes the next command: the icon shows the state again.
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  radio.write(Bytes{0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD});
  expectIcon(IconState::Receive, "after the next command was taken");
}

// Through a rig server (Com\Link): the host's requests become the server's PTT commands, the COM
// port is left to the server, and the safety of the port holds through the server.
class RigServerStationTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    if (IsSkipped()) return;
    if (!onPath("rigctld")) GTEST_SKIP() << "rigctld is not installed (scripts/setup.sh)";
  }
  static bool eventuallyPtt(const Rigctld& rig, const std::string& state) {
    return eventually([&] { return rig.ptt() == state; }, 20s);
  }
  bool eventuallyStatus(const std::function<bool(const StationStatus&)>& holds) {
    return eventually(
        [&] {
          const auto status = stationState();
          return status && holds(*status);
        },
        20s);
  }
};

TEST_F(RigServerStationTest, HostRequestsKeyTheRigThroughRigctldAndTheComPortStaysFree) {
  Rigctld rig({"-m", "1", "-P", "RIG"});
  ASSERT_TRUE(rig.start());
  PtyRadio radio;  // the radio's own port, which the server would hold
  const speed_t untouched = radio.lineState().speed;
  store("Com", "Link", "rigctld:127.0.0.1:" + std::to_string(rig.port()));
  start(radio);
  ASSERT_TRUE(eventuallyStatus([](const StationStatus& s) { return s.portWorking; }));
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_TRUE(eventuallyPtt(rig, "1"));
  expectIcon(IconState::Transmit, "keyed through rigctld");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_TRUE(eventuallyPtt(rig, "0"));
  expectIcon(IconState::Receive, "unkeyed through rigctld");
  EXPECT_EQ(radio.read(1, 500ms), Bytes{}) << "nothing on the COM port";
  EXPECT_EQ(radio.lineState().speed, untouched) << "kavu never set the port up";

  // Exit while keyed: the unkey goes to the server first.
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  ASSERT_TRUE(eventuallyPtt(rig, "1"));
  (void)host("send", 1, 0);
  EXPECT_TRUE(eventuallyPtt(rig, "0"));
  EXPECT_EQ(ask("window-gone 10000"), "ok");
}

TEST_F(RigServerStationTest, AServerGoneWhileKeyedIsGreyAndGetsTheUnkeyWhenBack) {
  Rigctld rig({"-m", "1", "-P", "RIG"});
  ASSERT_TRUE(rig.start());
  Rigctld hop({"-m", "2", "-r", "127.0.0.1:" + std::to_string(rig.port())});
  ASSERT_TRUE(hop.start());
  PtyRadio radio;
  store("Com", "Link", "rigctld:127.0.0.1:" + std::to_string(hop.port()));
  start(radio);
  ASSERT_TRUE(eventuallyStatus([](const StationStatus& s) { return s.portWorking; }));
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  ASSERT_TRUE(eventuallyPtt(rig, "1"));

  hop.kill();
  EXPECT_TRUE(eventuallyStatus([](const StationStatus& s) { return !s.portWorking; }));
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  expectIcon(IconState::PortDown, "with the server gone");
  EXPECT_EQ(rig.ptt(), "1");
  EXPECT_EQ(ask("msgbox 1500"), "none") << "the retries are silent";

  ASSERT_TRUE(hop.start());
  EXPECT_TRUE(eventuallyPtt(rig, "0")) << "without another request";
  EXPECT_TRUE(eventuallyStatus(
      [](const StationStatus& s) { return s.portWorking && !s.indicatorTransmit; }));
  expectIcon(IconState::Receive, "once the server is back");
}

TEST_F(RigServerStationTest, TheServersRefusalIsShownAsTheRadiosNg) {
  Rigctld rig({"-m", "1"});  // refuses PTT: RPRT -1
  ASSERT_TRUE(rig.start());
  PtyRadio radio;
  store("Com", "Link", "rigctld:127.0.0.1:" + std::to_string(rig.port()));
  start(radio);
  ASSERT_TRUE(eventuallyStatus([](const StationStatus& s) { return s.portWorking; }));
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_TRUE(
      eventuallyStatus([](const StationStatus& s) { return s.answer == RadioAnswer::Refused; }));
  expectIcon(IconState::RadioRefused, "after the server's refusal");
}

TEST_F(RigServerStationTest, ALinkValueThatNamesNoServerSaysSoAndKeysTheComPort) {
  PtyRadio radio;
  store("Icom", "code", "4");
  store("Com", "Link", "rigctl:localhost");
  start(radio);
  const std::string box = ask("msgbox 10000");
  EXPECT_NE(box.find("rigctl:localhost"), std::string::npos) << box;
  EXPECT_NE(box.find("COM port"), std::string::npos) << box;
  EXPECT_EQ(ask("dismiss"), "ok");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(stored("Com", "Link"), "ok rigctl:localhost") << "nothing stored changes";
}

TEST_F(StationTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const std::string first = ask("pid");
  ASSERT_EQ(ask("minimize"), "ok");
  // Minimized: no longer in front, wherever the system put the focus.
  ASSERT_TRUE(eventually([&] { return ask("window-state").ends_with(" 1"); }, 10s))
      << ask("window-state");
  const std::string storedBefore = stored("Icom", "code");

  EXPECT_EQ(ask("start " + desktop() + " 30000 " + windowsPath(windowsBuildDir() / "kavu.exe")),
            "ok 0");
  EXPECT_TRUE(eventually([&] { return ask("window-state") == "ok 1 0"; }, 10s))
      << "restored and in front: " << ask("window-state");
  EXPECT_EQ(ask("pid"), first) << "the first kavu keeps running";
  EXPECT_EQ(stored("Icom", "code"), storedBefore);
  EXPECT_EQ(radio.read(8, 300ms), Bytes{}) << "the second start sent nothing";
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4) << "the first kavu still has the port";
}

// A host or script that ends kavu and starts it again at once, as an operator who closes and
// reopens does: the new start meets a kavu that is on its way out, and must wait for it to go
// rather than hand over to it.
TEST_F(StationTest, ExitFollowedAtOnceByAStartLeavesAKavuRunning) {
  PtyRadio radio;
  store("Icom", "code", "4");
  start(radio);
  const std::string kavuExe = windowsPath(windowsBuildDir() / "kavu.exe");
  std::string running = ask("pid");
  ASSERT_TRUE(running.starts_with("ok ")) << running;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Transmitting, so that the closing kavu has a frame to send before it lets the port go.
    ASSERT_EQ(host("send", 0, 1), "ok 0");
    ASSERT_EQ(radio.read(8, 5s), kTransmit4);
    ASSERT_EQ(host("send", 1, 0), "ok 0");
    ASSERT_EQ(ask("start " + desktop() + " 0 " + kavuExe), "running");
    EXPECT_EQ(radio.read(8, 5s), kReceive4) << "the closing kavu released the transmitter";
    ASSERT_EQ(ask("process-gone " + running.substr(3) + " 30000"), "ok");
    ASSERT_TRUE(eventually(
        [&] {
          const std::string now = ask("pid");
          return now.starts_with("ok ") && now != running;
        },
        30s))
        << "no kavu runs after the restart";
    ASSERT_EQ(ask("wait-window 30000"), "ok");
    running = ask("pid");
    EXPECT_EQ(host("send", 0, 0), "ok 0");
    EXPECT_EQ(radio.read(8, 5s), kReceive4) << "the new kavu has the port";
  }
  ASSERT_EQ(host("send", 1, 0), "ok 0");
  EXPECT_EQ(ask("window-gone 30000"), "ok");
}

// The same race made certain: the closing kavu is held (as a loaded machine may hold it) after it
// has taken the exit and before it has gone, while the new start looks for it.
TEST_F(StationTest, StartWhileTheRunningKavuClosesWaitsForItAndRuns) {
  PtyRadio radio;
  std::string first, held;
  ASSERT_NO_FATAL_FAILURE(holdKavuClosing(radio, first, held));
  EXPECT_EQ(ask("start " + desktop() + " 3000 " + windowsPath(windowsBuildDir() / "kavu.exe")),
            "running")
      << "the new start must not hand over to a kavu that is closing";
  ASSERT_EQ(ask("resume " + held.substr(3)), "ok");
  ASSERT_EQ(ask("process-gone " + first.substr(3) + " 30000"), "ok");
  ASSERT_TRUE(eventually(
      [&] {
        const std::string now = ask("pid");
        return now.starts_with("ok ") && now != first;
      },
      30s))
      << "no kavu runs after the restart";
  ASSERT_EQ(ask("wait-window 30000"), "ok");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kTransmit4) << "the new kavu has the port";
  ASSERT_EQ(host("send", 1, 0), "ok 0");
  EXPECT_EQ(radio.read(8, 5s), kReceive4);
  EXPECT_EQ(ask("window-gone 30000"), "ok");
}

// A start that gives up waiting for a kavu that holds its turn but does not answer (held here
// while it closes, as a loaded machine may hold it) says so and fails; the first kavu is untouched.
TEST_F(StationTest, ASecondStartThatGivesUpSaysSoAndFails) {
  PtyRadio radio;
  std::string first, held;
  ASSERT_NO_FATAL_FAILURE(holdKavuClosing(radio, first, held));
  const std::string second =
      ask("launch " + desktop() + " " + windowsPath(windowsBuildDir() / "kavu.exe"));
  ASSERT_TRUE(second.starts_with("ok ")) << second;
  std::istringstream box(ask("any-msgbox 60000"));
  std::string ok, handle, text;
  box >> ok >> handle;
  std::getline(box >> std::ws, text);
  ASSERT_EQ(ok, "ok") << "the start that gave up shows why";
  EXPECT_TRUE(text.starts_with("kavu|kavu is already running, but it does not answer")) << text;
  EXPECT_NE(text.find("Task Manager"), std::string::npos) << text;
  EXPECT_EQ(ask("exit-code " + second.substr(3) + " 0"), "running") << "until the box is closed";
  EXPECT_EQ(ask("box-ok " + handle), "ok");
  EXPECT_EQ(ask("exit-code " + second.substr(3) + " 30000"), "ok 2");
  ASSERT_EQ(ask("resume " + held.substr(3)), "ok");
  EXPECT_EQ(ask("process-gone " + first.substr(3) + " 30000"), "ok");
}

}  // namespace
}  // namespace kavu::winetest
