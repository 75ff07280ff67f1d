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

// What the fake servers add to the shared wire log: kind of server, address, then the command,
// with T 1 to key and T 0 to unkey. As the address is included, one log shows which of several
// servers was told what.
const std::string kOn = "rigctld 127.0.0.1:4532 T 1";
const std::string kOff = "rigctld 127.0.0.1:4532 T 0";

struct ServerRig : FormRig {
  explicit ServerRig(const std::string& link = "rigctld")
      : FormRig(Entries{{"icom/code", "4"}, {"com/comport", "3"}, {"com/link", link}}) {
    load();
  }
  // at() throws if the form made no link, so a missing server fails the test instead of reading
  // past the end.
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
  // The click on the label unkeys and accounts for the first kOff; the ptt after it sends the
  // second.
  rig.form.Label3.userClicked();
  EXPECT_FALSE(rig.red());
  rig.form.ptt(0, 0);  // a receive while nothing is keyed goes where the link leads, as on a port
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff, kOff}));
  EXPECT_TRUE(rig.port.writes.empty());
}

// Two wishes to unkey are made while the server is away, one by ptt(0, 0) and one with the exit
// request, yet only one kOff goes out on its return. Sending it turns the indicator green, but the
// close still waits for the server's answer.
TEST(RigServerForm, AnUnkeyOwedWhileTheServerIsAwayGoesOutWhenItIsBack) {
  ServerRig rig;
  rig.form.ptt(0, 1);
  rig.server().goAway("nothing listens at 127.0.0.1:4532 (connection refused)");
  // The fake only records what happened to the link. The form takes notice when rigServerEvents
  // runs, so each goAway, comeBack or answer is followed by that call.
  rig.form.rigServerEvents();
  EXPECT_FALSE(rig.form.rigServerWatch().working());
  EXPECT_EQ(rig.form.rigServerWatch().problem(),
            "nothing listens at 127.0.0.1:4532 (connection refused)");
  rig.form.ptt(0, 0);
  EXPECT_TRUE(rig.red()) << "the indicator shows what went out";
  EXPECT_TRUE(rig.form.receiveOwed());
  rig.form.ptt(1, 0);  // the host closes kavu: it waits for the unkey
  // Refusing the close keeps the form alive, and with it the link that must carry the unkey.
  EXPECT_FALSE(rig.form.Form_Closing());

  rig.server().comeBack();
  rig.form.rigServerEvents();
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff}));
  EXPECT_FALSE(rig.red());
  EXPECT_FALSE(rig.form.receiveOwed());
  // The first argument tells which wish is answered, true for keying and false for unkeying; the
  // second, whether the server accepted it.
  rig.server().answer(false, true);
  rig.form.rigServerEvents();
  EXPECT_EQ(rig.window.closeRequests, 2) << "the exit request, then the close once unkeyed";
}

// A close through a server waits for the server's answer to the unkey as one on the COM port
// waits for the radio's, for the link's own answer deadline.
TEST(RigServerForm, CloseWaitsForTheServersAnswerToTheUnkey) {
  enum class Answer { Done, RefusedThenDone, NoAnswer };
  // All three endings must let the window close. A refusal alone does not: it makes the unkey owed
  // again, and the close goes on waiting until the repeated one is settled.
  for (Answer answer : {Answer::Done, Answer::RefusedThenDone, Answer::NoAnswer}) {
    SCOPED_TRACE(static_cast<int>(answer));
    ServerRig rig;
    rig.form.ptt(0, 1);
    rig.server().answer(true, true);
    rig.form.rigServerEvents();
    rig.form.ptt(1, 0);
    EXPECT_FALSE(rig.form.Form_Closing());
    EXPECT_EQ(rig.window.answerWaits, (std::vector<std::uint32_t>{3000}));
    if (answer == Answer::RefusedThenDone) {
      rig.server().answer(false, false, "RPRT -9 (command rejected by the rig)");
      rig.form.rigServerEvents();
      EXPECT_TRUE(rig.red());
      rig.form.retryOwedReceive();
      // The one request counted so far is the exit request itself; the second must not come before
      // the answer to the retry.
      EXPECT_EQ(rig.window.closeRequests, 1) << "the unkey sent again awaits its answer";
    }
    if (answer == Answer::NoAnswer) {
      // Silence ends the wait as an acceptance does, or a server that hangs would keep the window
      // open for good.
      rig.server().noAnswer();
    } else {
      rig.server().answer(false, true);
    }
    rig.form.rigServerEvents();
    EXPECT_EQ(rig.window.closeRequests, 2);
    // The refused unkey is sent twice, giving T 1, T 0, T 0; the other endings need only T 1, T 0.
    EXPECT_EQ(rig.wire.size(), answer == Answer::RefusedThenDone ? 3u : 2u);
    EXPECT_TRUE(rig.window.notices.empty());
  }
}

// Sending the unkey shows receive at first, and the refusal takes that back: the indicator turns
// red again and the unkey is owed. Only the retry sends it again, so the wire ends with two kOff.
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

// Neither a new address nor a text that is no address may send anything to the server. An extra
// kOff in the wire would mean that editing the radio field had cut off a transmission.
TEST(RigServerForm, ChangesOfTheComPortOrTheRadioWhileKeyedLeaveTheServersRadioKeyed) {
  ServerRig rig;
  rig.form.ptt(0, 1);
  rig.form.Combo2.userTyped("16");
  rig.form.Combo2.userTyped("model name");
  EXPECT_TRUE(rig.red());
  rig.form.ptt(0, 0);
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff})) << "the address is the serial line's, not the server's";
}

// The last part of the text is no port number, so no link is made and keying goes out on the COM
// port. The stored text is left as it was, and linkProblem quotes it so the user can find the
// mistake.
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

// The port list offers the rig servers after the COM ports; the settings field then holds the
// server's HOST:PORT.
struct WindowRig : FormRig {
  // No link is stored, so this rig starts on COM3 and a server comes in only through the port
  // list.
  WindowRig() : FormRig(Entries{{"icom/code", "4"}, {"com/comport", "3"}}) { load(); }
  bool red() { return form.Shape1.fillColour() == kTransmitRed; }
  // Finds an entry by its text, so the tests don't depend on how many COM ports come before the
  // servers. An absent text gives -1, which is no valid list index.
  int entry(std::string_view text) const {
    const auto& items = form.Combo1.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].text == text) return static_cast<int>(i);
    }
    return -1;
  }
};

// Follows one user from the COM port to a server, to a second server and back. The settings field
// changes its meaning on the way, so its text, caption, tooltip and accessible name must change
// together, and com/settings must never receive a server address.
TEST(RigServerForm, ChosenInThePortListWithItsAddressInTheSettingsField) {
  WindowRig rig;
  ASSERT_TRUE(rig.port.open);
  rig.form.Combo1.userChose(rig.entry("rigctld"));
  EXPECT_EQ(rig.stored("com/link"), "rigctld:127.0.0.1:4532");
  EXPECT_EQ(rig.form.Text1.text(), "127.0.0.1:4532");
  EXPECT_EQ(rig.stored("com/settings"), "<missing>") << "the line settings are not overwritten";
  EXPECT_FALSE(rig.port.open) << "the COM port is left to the server";
  EXPECT_EQ(rig.window.toolTips[layout::ControlId::Text1], layout::kServerFieldToolTip);
  EXPECT_EQ(rig.window.toolTips[layout::ControlId::Combo1], layout::kServerListToolTip);
  EXPECT_EQ(rig.form.Label2.caption(), "&Server: (HOST:PORT)");
  EXPECT_EQ(rig.window.accessibleNames[layout::ControlId::Text1], "Server (HOST:PORT)");
  rig.form.ptt(0, 1);
  // Unkeys before the address changes, so the first server owes nothing and its link can be
  // dropped at once.
  rig.form.ptt(0, 0);

  // Typed character by character: only a whole address is taken.
  for (const char* typed : {"1", "10.0.0.2", "10.0.0.2:", "10.0.0.2:4533"}) {
    rig.form.Text1.userEdited(typed);
  }
  rig.form.Text1.userLeft();
  EXPECT_TRUE(rig.window.messages.empty());
  EXPECT_EQ(rig.stored("com/link"), "rigctld:10.0.0.2:4533");
  EXPECT_EQ(rig.serverLinksAlive, 1) << "no connection is kept to a server the user has left";
  rig.form.ptt(0, 1);
  rig.form.Text1.userEdited("10.0.0.2:99999");
  rig.form.Text1.userLeft();
  EXPECT_EQ(rig.window.messages,
            (Wire{"Invalid rig server address: type HOST:PORT, for example 127.0.0.1:4532"}));
  EXPECT_EQ(rig.form.Text1.text(), "10.0.0.2:4533");

  // Back to the COM port: the keyed server's radio is unkeyed first, the port opens again.
  rig.form.Combo1.userChose(rig.entry("COM3"));
  EXPECT_EQ(rig.stored("com/link"), "");
  EXPECT_EQ(rig.form.Text1.text(), "9600,n,8,1");
  EXPECT_TRUE(rig.port.open);
  EXPECT_EQ(rig.window.toolTips[layout::ControlId::Text1], rig.form.Text1.spec().toolTip);
  EXPECT_EQ(rig.window.toolTips[layout::ControlId::Combo1], rig.form.Combo1.spec().toolTip);
  EXPECT_EQ(rig.form.Label2.caption(), "&Settings: (9600,n,8,1)") << "the COM port's own caption";
  EXPECT_EQ(rig.window.accessibleNames[layout::ControlId::Text1], "Settings (9600,n,8,1)");
  // The last T 0 goes to the second server, the one that was keyed. The rejected address left no
  // trace in the log.
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff, "rigctld 10.0.0.2:4533 T 1", "rigctld 10.0.0.2:4533 T 0"}));
  EXPECT_FALSE(rig.red());
  EXPECT_EQ(rig.serverLinksAlive, 0);
}

// Back on the COM port while the store cannot be read: the field and the store get the settings
// the port kept, not the default over the user's.
TEST(RigServerForm, BackOnTheComPortKeepsTheLineSettingsWhenTheStoreCannotBeRead) {
  FormRig rig(Entries{{"com/comport", "3"}, {"com/settings", "19200,e,7,2"}});
  rig.load();
  const int comPort = rig.form.Combo1.listIndex();
  // Counts from the end of the list, which works only while exactly one entry follows rigctld.
  const int rigctld = static_cast<int>(rig.form.Combo1.items().size()) - 2;
  rig.form.Combo1.userChose(rigctld);
  // Fails this one read, and only after the server was chosen, so the load has already given the
  // port its settings. Those are the only copy left to take them from on the way back.
  rig.store.failingRead = "Com/Settings";
  rig.form.Combo1.userChose(comPort);
  EXPECT_EQ(rig.form.Text1.text(), "19200,e,7,2");
  EXPECT_EQ(rig.port.settingsText, "19200,e,7,2");
  EXPECT_EQ(rig.stored("com/settings"), "19200,e,7,2");
}

// The second write is the receive frame to address 0x04. It has to go out before the COM port is
// given up, because the server chosen next has no part in the keying done there.
TEST(RigServerForm, ARadioKeyedOnTheComPortIsUnkeyedThereBeforeTheServerIsChosen) {
  WindowRig rig;
  rig.form.ptt(0, 1);
  rig.form.Combo1.userChose(rig.entry("flrig"));
  ASSERT_EQ(rig.port.writes.size(), 2u);
  EXPECT_EQ(rig.port.writes[1],
            (std::vector<std::uint8_t>{0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
  EXPECT_FALSE(rig.red());
  EXPECT_EQ(rig.stored("com/link"), "flrig:127.0.0.1:12345");
}

// Changing the server while its radio is keyed makes the form hold two links. The old one is let
// go only when its unkey has been sent and settled; dropping it sooner would leave nobody to unkey
// that radio. The new server is sent nothing, as the wire shows.
TEST(RigServerForm, ALeftServerThatStillOwesAnUnkeyKeepsItsLinkUntilItIsSent) {
  WindowRig rig;
  rig.form.Combo1.userChose(rig.entry("rigctld"));
  rig.form.ptt(0, 1);
  test::FakeRigServerLink& first = *rig.servers.at(0);
  first.goAway("nothing listens at 127.0.0.1:4532 (connection refused)");
  rig.form.rigServerEvents();
  // A whole address takes effect as soon as it is typed, without leaving the field.
  rig.form.Text1.userEdited("10.0.0.2:4533");  // another server while the first is away
  EXPECT_EQ(rig.serverLinksAlive, 2) << "the keyed radio's server still owes its unkey";
  EXPECT_TRUE(rig.form.receiveOwed());

  first.settledNow = false;  // the unkey goes out, and its answer is awaited
  first.comeBack();
  rig.form.rigServerEvents();
  EXPECT_EQ(rig.wire, (Wire{kOn, kOff}));
  EXPECT_FALSE(rig.red());
  EXPECT_EQ(rig.serverLinksAlive, 2) << "the unkey's answer is awaited";
  // The link reports itself settled only now. The form looks again while handling the answer, and
  // that is when the old link goes.
  first.settledNow = true;
  first.answer(false, true);
  rig.form.rigServerEvents();
  EXPECT_EQ(rig.serverLinksAlive, 1);
}

// The server's address takes over the field, but the line settings are still read and given to the
// port, so a later return to the COM port finds 19200,n,8,1 in place.
TEST(RigServerForm, StartShowsTheStoredServerInThePortListAndTheField) {
  FormRig rig(Entries{{"com/settings", "19200,n,8,1"}, {"com/link", "flrig:10.0.0.5:12346"}});
  rig.load();
  EXPECT_EQ(rig.form.Combo1.text(), "flrig");
  EXPECT_EQ(rig.form.Text1.text(), "10.0.0.5:12346");
  EXPECT_EQ(rig.form.Label2.caption(), "&Server: (HOST:PORT)");
  EXPECT_EQ(rig.stored("com/settings"), "19200,n,8,1");
  EXPECT_EQ(rig.port.settingsText, "19200,n,8,1") << "the port keeps its settings for later";
}

}  // namespace
}  // namespace kavu
