// kavu.exe under Wine keying through a rig server (Com\Link): the host's requests become the
// server's PTT commands, the COM port is left to the server, and the port's safety holds through
// the server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "wine/eventually.h"
#include "wine/process.h"
#include "wine/pty_radio.h"
#include "wine/rig_servers.h"
#include "wine/station_session.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

// Adds to StationTest the need for rigctld and a way to wait for the rig's PTT. The tests store
// Com\Link before they call start(), and judge keying by asking rigctld over a connection of their
// own, so that kavu's view and the rig's are checked separately.
class RigServerStationTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // GTEST_SKIP leaves just the function it stands in, so a skip in the base SetUp returns here
    // and has to be checked.
    if (IsSkipped()) return;
    if (!onPath("rigctld")) GTEST_SKIP() << "rigctld is not installed (scripts/setup.sh)";
  }
  // A query without an answer gives nullopt, which equals no state, so a server that does not
  // reply counts as not there yet.
  static bool eventuallyPtt(const Rigctld& rig, const std::string& state) {
    return eventually([&] { return rig.ptt() == state; }, 20s);
  }
};

TEST_F(RigServerStationTest, HostRequestsKeyTheRigThroughRigctldAndTheComPortStaysFree) {
  Rigctld rig({"-m", "1", "-P", "RIG"});
  ASSERT_TRUE(rig.start());
  PtyRadio radio;  // the radio's own port, which the server would hold
  // Taken before kavu starts, as the value to compare with once the rig has been keyed and
  // unkeyed.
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
  // Must hold before the exit request: with a rig that was never keyed, the wait for "0" below
  // would pass without any unkey.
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
  // Asked of the rig directly, past the dead hop. As it is still keyed here, the "0" awaited below
  // shows that the unkey went out after the hop's return.
  EXPECT_EQ(rig.ptt(), "1");
  EXPECT_EQ(ask("msgbox 1500"), "none") << "the retries are silent";

  // A Rigctld keeps its port across kill() and start(), so the stored link still leads to it.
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
  // The host hears "ok 0" even here; the refusal shows up afterwards, in the status and the icon.
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_TRUE(
      eventuallyStatus([](const StationStatus& s) { return s.answer == RadioAnswer::Refused; }));
  expectIcon(IconState::RadioRefused, "after the server's refusal");
}

TEST_F(RigServerStationTest, ALinkValueThatNamesNoServerSaysSoAndKeysTheComPort) {
  PtyRadio radio;
  store("Icom", "code", "4");
  // The scheme lacks the "d" of rigctld, which is enough to make the value unusable as a link.
  store("Com", "Link", "rigctl:localhost");
  start(radio);
  const std::string box = ask("msgbox 10000");
  EXPECT_NE(box.find("rigctl:localhost"), std::string::npos) << box;
  EXPECT_NE(box.find("COM port"), std::string::npos) << box;
  EXPECT_EQ(ask("dismiss"), "ok");
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  // Returns as soon as eight bytes are in; the 5 s are only the upper limit.
  EXPECT_EQ(radio.read(8, 5s), kTransmit4);
  EXPECT_EQ(stored("Com", "Link"), "ok rigctl:localhost") << "nothing stored changes";
}

}  // namespace
}  // namespace kavu::winetest
