// Keying through a rig server (`Com\Link`): the form hands each wish to the server's link, leaves
// the COM port to the server, and keeps the port's safety rules through the server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FormRig;
using Wire = std::vector<std::string>;

const std::string kOn = "rigctld 127.0.0.1:4532 T 1";
const std::string kOff = "rigctld 127.0.0.1:4532 T 0";

struct ServerRig : FormRig {
  explicit ServerRig(const std::string& link = "rigctld")
      : FormRig(Entries{{"icom/code", "4"}, {"com/comport", "3"}, {"com/link", link}}) {
    load();
  }
  test::FakeRigServerLink& server() { return *servers.at(0); }
  bool red() { return form.Shape1.fillColour() == kTransmitRed; }
};

TEST(RigServerForm, RequestsGoToTheServerAndTheComPortIsLeftToIt) {
  ServerRig rig;
  ASSERT_EQ(rig.servers.size(), 1u);
  EXPECT_EQ(rig.server().server(),
            (link::ServerAddress{link::LinkKind::Rigctld, "127.0.0.1", 4532}));
  EXPECT_FALSE(rig.port.open);
  rig.form.ptt(0, 1);
  EXPECT_TRUE(rig.red());
  rig.form.Label3.userClicked();
  EXPECT_FALSE(rig.red());
  rig.form.ptt(0, 0);  // a receive while nothing is keyed goes where the link leads, as on a port
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff, kOff}));
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST(RigServerForm, AnUnkeyOwedWhileTheServerIsAwayGoesOutWhenItIsBack) {
  ServerRig rig;
  rig.form.ptt(0, 1);
  rig.server().goAway("nothing listens at 127.0.0.1:4532 (connection refused)");
  rig.form.rigServerEvents();
  EXPECT_FALSE(rig.form.rigServerWatch().working());
  EXPECT_EQ(rig.form.rigServerWatch().problem(),
            "nothing listens at 127.0.0.1:4532 (connection refused)");
  rig.form.ptt(0, 0);
  EXPECT_TRUE(rig.red()) << "the indicator shows what went out";
  EXPECT_TRUE(rig.form.receiveOwed());
  rig.form.ptt(1, 0);  // the host closes kavu: it waits for the unkey
  EXPECT_FALSE(rig.form.Form_Closing());

  rig.server().comeBack();
  rig.form.rigServerEvents();
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff}));
  EXPECT_FALSE(rig.red());
  EXPECT_FALSE(rig.form.receiveOwed());
  EXPECT_EQ(rig.window.closeRequests, 2) << "the exit request, then the close once unkeyed";
}

TEST(RigServerForm, TheServersRefusalOfTheUnkeyKeepsTheRadioKeyed) {
  ServerRig rig;
  rig.form.ptt(0, 1);
  rig.server().answer(true, true);
  rig.form.ptt(0, 0);
  rig.server().answer(false, false, "RPRT -9 (command rejected by the rig)");
  rig.form.rigServerEvents();
  EXPECT_EQ(rig.form.rigServerWatch().lastAnswer(), RadioAnswer::Refused);
  EXPECT_EQ(rig.form.rigServerWatch().refusal(), "RPRT -9 (command rejected by the rig)");
  EXPECT_TRUE(rig.red()) << "a refused unkey may have left the radio on the air";
  EXPECT_TRUE(rig.form.receiveOwed());
  rig.form.retryOwedReceive();
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff, kOff}));
}

TEST(RigServerForm, ChangesOfTheComPortOrTheRadioWhileKeyedLeaveTheServersRadioKeyed) {
  ServerRig rig;
  rig.form.ptt(0, 1);
  rig.form.Combo2.userTyped("16");
  rig.form.Combo2.userTyped("model name");
  EXPECT_TRUE(rig.red());
  rig.form.ptt(0, 0);
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff})) << "the address is the serial line's, not the server's";
}

TEST(RigServerForm, ALinkTextThatNamesNoServerKeepsTheComPort) {
  ServerRig rig("rigctld:host:port");
  EXPECT_TRUE(rig.servers.empty());
  EXPECT_NE(rig.form.linkProblem().find("rigctld:host:port"), std::string::npos);
  EXPECT_TRUE(rig.port.open);
  rig.form.ptt(0, 1);
  ASSERT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.stored("com/link"), "rigctld:host:port");

  ServerRig fine;
  EXPECT_EQ(fine.form.linkProblem(), "");
}

}  // namespace
}  // namespace kavu
