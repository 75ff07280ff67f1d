// kavu.exe under Wine keying through the real flrig (Com\Link = flrig): flrig drives a simulated
// IC-7300 on a pseudo-terminal by CAT, so the radio's log tells what reached it. The COM port kavu
// would otherwise use is left alone, and the port's safety holds through flrig.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "wine/eventually.h"
#include "wine/process.h"
#include "wine/pty_radio.h"
#include "wine/rig_servers.h"
#include "wine/station_session.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

class FlrigStationTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    if (IsSkipped()) return;
    if (!onPath("flrig")) GTEST_SKIP() << "flrig is not installed (scripts/setup.sh)";
    flrig_ =
        std::make_unique<Flrig>(KAVU_SIM_RADIO, std::filesystem::current_path() / "flrig-station");
    ASSERT_TRUE(flrig_->start(display_->name())) << "flrig did not serve XML-RPC";
  }
  void TearDown() override {
    StationTest::TearDown();  // kavu first: it may still send
    flrig_.reset();
  }

  // kavu on flrig, with the radio's own COM port stored as it would be before the station shared
  // the radio.
  void startOnFlrig(const PtyRadio& comPort) {
    store("Com", "Link", "flrig");
    start(comPort);
    ASSERT_TRUE(eventuallyStatus([](const StationStatus& s) { return s.portWorking; }));
  }
  // The radio's last transmit command heard from flrig: "on" or "off".
  bool eventuallyRadio(const std::string& state) {
    return eventually([&] { return flrig_->radioTransmit() == state; }, 20s);
  }

  std::unique_ptr<Flrig> flrig_;
};

TEST_F(FlrigStationTest, HostRequestsKeyTheRadioThroughFlrigAndAnExitWhileKeyedUnkeysIt) {
  PtyRadio comPort;
  const speed_t untouched = comPort.lineState().speed;
  startOnFlrig(comPort);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  EXPECT_TRUE(eventuallyRadio("on")) << flrig_->radioTransmit();
  expectIcon(IconState::Transmit, "keyed through flrig");
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  EXPECT_TRUE(eventuallyRadio("off")) << flrig_->radioTransmit();
  expectIcon(IconState::Receive, "unkeyed through flrig");
  EXPECT_EQ(comPort.read(1, 500ms), Bytes{}) << "nothing on the COM port";
  EXPECT_EQ(comPort.lineState().speed, untouched) << "kavu never set the port up";

  // The host ends kavu while the radio transmits: the unkey goes to flrig first.
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  ASSERT_TRUE(eventuallyRadio("on"));
  (void)host("send", 1, 0);
  EXPECT_TRUE(eventuallyRadio("off")) << flrig_->radioTransmit();
  EXPECT_EQ(ask("window-gone 10000"), "ok");
}

// flrig ends while the radio transmits, as when its window is closed: kavu shows the grey disc,
// and the host's receive reaches the radio once flrig is back, without another request.
TEST_F(FlrigStationTest, FlrigGoneWhileKeyedIsGreyAndTheRadioIsUnkeyedWhenItIsBack) {
  PtyRadio comPort;
  startOnFlrig(comPort);
  EXPECT_EQ(host("send", 0, 1), "ok 0");
  ASSERT_TRUE(eventuallyRadio("on"));

  flrig_->kill();
  EXPECT_TRUE(eventuallyStatus([](const StationStatus& s) { return !s.portWorking; }));
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  expectIcon(IconState::PortDown, "with flrig gone");
  EXPECT_EQ(flrig_->radioTransmit(), "on");

  ASSERT_TRUE(flrig_->start(display_->name()));
  EXPECT_TRUE(eventuallyRadio("off")) << "without another request";
  EXPECT_TRUE(eventuallyStatus(
      [](const StationStatus& s) { return s.portWorking && !s.indicatorTransmit; }));
  expectIcon(IconState::Receive, "once flrig is back");
}

}  // namespace
}  // namespace kavu::winetest
