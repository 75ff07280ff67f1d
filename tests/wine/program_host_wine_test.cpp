// kavu.exe end to end under Wine, as the host program uses it: the host's requests key and unkey
// the radio byte exact on a pseudo-terminal COM port, and every way kavu ends or is unkeyed
// reaches the radio on the air.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "wine/eventually.h"
#include "wine/product_names.h"
#include "wine/program_session.h"
#include "wine/pty_radio.h"

namespace kavu::winetest {
namespace {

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
      session_->restartProbe();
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
    session_->endKavu();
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

}  // namespace
}  // namespace kavu::winetest
