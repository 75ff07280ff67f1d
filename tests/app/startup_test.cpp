#include <gtest/gtest.h>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FormRig;

constexpr float kFrameWidth = 90.0f;
constexpr float kCollapsedWidth = 2 * 105 + 975 + kFrameWidth;

// A row names what differs from the start with an empty store.
struct StartUpCase {
  const char* name;
  Entries stored = {};
  // What the window shows.
  int radioIndex = 0;
  std::string radioText = "Universal";
  std::string settingsText = "9600,n,8,1";
  int comIndex = 0;
  int check1 = 0;
  int check2 = 0;
  // What the port was given.
  std::int16_t portNumber = 1;
  std::string portSettings = "9600,n,8,1";
  bool portOpen = true;
  // Window state.
  bool minimized = false;
  bool topMost = false;
  // The whole store afterwards.
  Entries storedAfter = {{"icom/code", "0"}};
};

TEST(StartUp, BringsTheWindowAndPortIntoTheStoredState) {
  const StartUpCase cases[] = {
      {.name = "empty store writes exactly one entry"},
      {.name = "stored model address selects it",
       .stored = {{"icom/code", "4"}},
       .radioIndex = 1,
       .radioText = "IC-735",
       .storedAfter = {{"icom/code", "4"}}},
      {.name = "blank before the address is dropped when rewritten",
       .stored = {{"icom/code", " 4"}},
       .radioIndex = 1,
       .radioText = "IC-735",
       .storedAfter = {{"icom/code", "4"}}},
      {.name = "address no model has is shown as text",
       .stored = {{"icom/code", "88"}},
       .radioIndex = -1,
       .radioText = "88",
       .storedAfter = {{"icom/code", "88"}}},
      {.name = "negative address is shown with its sign",
       .stored = {{"icom/code", "-3"}},
       .radioIndex = -1,
       .radioText = "-3",
       .storedAfter = {{"icom/code", "-3"}}},
      {.name = "unreadable address falls back to Universal", .stored = {{"icom/code", "IC-735"}}},
      {.name = "address beyond 16 bits falls back to Universal",
       .stored = {{"icom/code", "40000"}}},
      {.name = "stored port 3",
       .stored = {{"com/comport", "3"}, {"com/settings", "19200,e,7,2"}},
       .settingsText = "19200,e,7,2",
       .comIndex = 2,
       .portNumber = 3,
       .portSettings = "19200,e,7,2",
       .storedAfter = {{"icom/code", "0"}, {"com/comport", "3"}, {"com/settings", "19200,e,7,2"}}},
      {.name = "port 2.5: the list shows COM2, the port opened",
       .stored = {{"com/comport", "2.5"}},
       .comIndex = 1,
       .portNumber = 2,
       .storedAfter = {{"icom/code", "0"}, {"com/comport", "2.5"}}},
      {.name = "port 3.5: the list shows COM4, the port opened",
       .stored = {{"com/comport", "3.5"}},
       .comIndex = 3,
       .portNumber = 4,
       .storedAfter = {{"icom/code", "0"}, {"com/comport", "3.5"}}},
      {.name = "port text that is no number",
       .stored = {{"com/comport", "COM2"}},
       .comIndex = -1,
       .storedAfter = {{"icom/code", "0"}, {"com/comport", "COM2"}}},
      {.name = "port 0: no selection, number refused",
       .stored = {{"com/comport", "0"}},
       .comIndex = -1,
       .storedAfter = {{"icom/code", "0"}, {"com/comport", "0"}}},
      {.name = "port 7: no selection, the port cannot open",
       .stored = {{"com/comport", "7"}},
       .comIndex = -1,
       .portNumber = 7,
       .portOpen = false,
       .storedAfter = {{"icom/code", "0"}, {"com/comport", "7"}}},
      {.name = "refused settings are shown but not applied",
       .stored = {{"com/settings", "9600,n,8"}},
       .settingsText = "9600,n,8",
       .storedAfter = {{"icom/code", "0"}, {"com/settings", "9600,n,8"}}},
      {.name = "settings text of 64 characters is shown, refused",
       .stored = {{"com/settings", std::string(64, '9')}},
       .settingsText = std::string(64, '9'),
       .storedAfter = {{"icom/code", "0"}, {"com/settings", std::string(64, '9')}}},
      {.name = "settings text longer than any valid one: the default, nothing stored",
       .stored = {{"com/settings", "9600,n,8,1" + std::string(1'000'000, ' ')}},
       .storedAfter = {{"icom/code", "0"},
                       {"com/settings", "9600,n,8,1" + std::string(1'000'000, ' ')}}},
      {.name = "empty settings text stays empty",
       .stored = {{"com/settings", ""}},
       .settingsText = "",
       .storedAfter = {{"icom/code", "0"}, {"com/settings", ""}}},
      {.name = "run minimized",
       .stored = {{"win/min", "1"}},
       .check1 = 1,
       .minimized = true,
       .storedAfter = {{"icom/code", "0"}, {"win/min", "1"}}},
      {.name = "greyed run minimized still minimizes",
       .stored = {{"win/min", "2"}},
       .check1 = 2,
       .minimized = true,
       .storedAfter = {{"icom/code", "0"}, {"win/min", "2"}}},
      {.name = "always on top, blank dropped",
       .stored = {{"win/top", " 1"}},
       .check2 = 1,
       .topMost = true,
       .storedAfter = {{"icom/code", "0"}, {"win/top", "1"}}},
      {.name = "greyed top is not top-most",
       .stored = {{"win/top", "2"}},
       .check2 = 2,
       .storedAfter = {{"icom/code", "0"}, {"win/top", "2"}}},
      {.name = "box values the boxes refuse",
       .stored = {{"win/min", "5"}, {"win/top", "yes"}},
       .storedAfter = {{"icom/code", "0"}, {"win/min", "5"}, {"win/top", "yes"}}},
      {.name = "unchecked boxes are not rewritten",
       .stored = {{"win/min", "0"}, {"win/top", "0"}},
       .storedAfter = {{"icom/code", "0"}, {"win/min", "0"}, {"win/top", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormRig rig(c.stored);
    rig.load();
    const Form1& form = rig.form;
    EXPECT_EQ(form.Combo2.listIndex(), c.radioIndex);
    EXPECT_EQ(form.Combo2.text(), c.radioText);
    EXPECT_EQ(form.Text1.text(), c.settingsText);
    EXPECT_EQ(form.Combo1.listIndex(), c.comIndex);
    EXPECT_EQ(form.Check1.value(), c.check1);
    EXPECT_EQ(form.Check2.value(), c.check2);
    EXPECT_EQ(rig.port.number, c.portNumber);
    EXPECT_EQ(rig.port.settingsText, c.portSettings);
    EXPECT_EQ(rig.port.open, c.portOpen);
    EXPECT_EQ(rig.window.minimized, c.minimized);
    EXPECT_EQ(rig.window.topMost(), c.topMost);
    EXPECT_EQ(rig.store.entries(), c.storedAfter);
    // Every start ends the same way, whatever failed on the way.
    EXPECT_TRUE(form.loaded());
    EXPECT_EQ(form.controllerAddress(), 224);
    EXPECT_EQ(form.frameWidth(), kFrameWidth);
    EXPECT_EQ(rig.window.widths, (std::vector<float>{kCollapsedWidth}));
    EXPECT_EQ(form.Label3.rect(), form.Shape1.rect());
    EXPECT_TRUE(rig.port.writes.empty()) << "start-up sends no frame";
    EXPECT_EQ(form.Shape1.fillColour(), kReceiveGreen);
    EXPECT_TRUE(rig.window.messages.empty()) << "start-up reports nothing";
    EXPECT_EQ(form.Command1.caption(), "&More>>");
  }
}

TEST(StartUp, RunsItsStepsInOrder) {
  FormRig rig(Entries{{"com/comport", "2"}, {"win/top", "1"}});
  rig.form.Form_Load("");
  EXPECT_EQ(rig.hostLink.calls, (std::vector<std::string>{"register", "install"}));
  // The port is configured while closed and opened last, after `loaded`.
  EXPECT_EQ(rig.port.log, (std::vector<std::string>{"CommPort=2", "Settings=9600,n,8,1", "Open"}));
  // Top is applied by the box's click handling and once more by start-up itself.
  EXPECT_EQ(rig.window.zOrders,
            (std::vector<InsertAfter>{InsertAfter::TopMost, InsertAfter::TopMost}));
}

TEST(StartUp, CompletesWhenPlatformStepsFail) {
  FormRig rig(Entries{{"icom/code", "4"}});
  rig.hostLink.registerFails = true;
  rig.hostLink.installFails = true;
  rig.window.frameWidth = std::nullopt;
  rig.window.widthRefused = true;
  rig.port.presentPorts.clear();
  rig.load();
  EXPECT_EQ(rig.form.Combo2.listIndex(), 1);
  EXPECT_EQ(rig.form.frameWidth(), 0.0f);
  EXPECT_TRUE(rig.form.loaded());
  EXPECT_FALSE(rig.port.open);
  EXPECT_TRUE(rig.window.messages.empty());
}

TEST(StartUp, StoreThatCannotBeReadLeavesTheDesignState) {
  struct Unreadable : SettingsStore {
    int writes = 0;
    StoredEntry lookup(std::string_view, std::string_view) override {
      return StoredEntry::failed();
    }
    bool write(std::string_view, std::string_view, std::string_view) override {
      ++writes;
      return false;
    }
  } store;
  test::FakeSerialPort port;
  test::FakeWindowPlatform window;
  test::FakeHostLinkSetup hostLink;
  Form1 form(store, port, window, hostLink);
  form.Form_Load("");
  EXPECT_EQ(form.radioAddress(), 0);
  EXPECT_EQ(form.Combo2.text(), "Universal");
  EXPECT_EQ(form.Text1.text(), "Text1");
  EXPECT_EQ(form.Combo1.listIndex(), -1);
  EXPECT_TRUE(form.loaded());
  EXPECT_TRUE(port.open);  // with the port's own first values
}

TEST(StartUp, ExchangeSwitchLastsForThisRunOnly) {
  FormRig rig(Entries{{"icom/code", "4"}});
  rig.load("*");
  EXPECT_EQ(rig.form.controllerAddress(), 4);
  EXPECT_EQ(rig.form.Combo2.text(), "224");
  EXPECT_EQ(rig.form.Combo2.listIndex(), -1);
  rig.form.ptt(0, 1);
  ASSERT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.port.writes[0],
            (std::vector<std::uint8_t>{0xFE, 0xFE, 0xE0, 0x04, 0x1C, 0x00, 0x01, 0xFD}));
  EXPECT_EQ(rig.stored("icom/code"), "4") << "the exchanged address never reaches the store";

  // The user's own choice in this run is stored for good; the source address stays.
  rig.form.Combo2.userChose(2);  // IC-275, 16
  EXPECT_EQ(rig.stored("icom/code"), "16");
  rig.form.ptt(0, 0);
  EXPECT_EQ(rig.port.writes.back(),
            (std::vector<std::uint8_t>{0xFE, 0xFE, 0x10, 0x04, 0x1C, 0x00, 0x00, 0xFD}));
}

TEST(StartUp, ExchangeSwitchWithUnreadableAddressUsesZeroAsSource) {
  FormRig rig(Entries{{"icom/code", "junk"}});
  rig.load("*");
  EXPECT_EQ(rig.form.controllerAddress(), 0);
  EXPECT_EQ(rig.form.radioAddress(), 224);
  EXPECT_EQ(rig.stored("icom/code"), "junk");
}

TEST(StartUp, OnlyTheExactSwitchExchanges) {
  for (const char* argument : {"", " *", "* ", "**", "x"}) {
    FormRig rig(Entries{{"icom/code", "4"}});
    rig.load(argument);
    EXPECT_EQ(rig.form.controllerAddress(), 224) << '"' << argument << '"';
    EXPECT_EQ(rig.form.radioAddress(), 4) << '"' << argument << '"';
  }
}

}  // namespace
}  // namespace kavu

namespace kavu {
namespace {

// The port list ends with the rig servers' entries: a stored port beyond the COM ports listed
// (missing now) selects none of them, and the port is still given its number.
TEST(StartUp, AStoredPortBeyondTheListSelectsNoRigServer) {
  for (const char* stored : {"5", "6", "7"}) {
    SCOPED_TRACE(stored);
    test::FormRig rig(test::Entries{{"com/comport", stored}});
    rig.load();
    EXPECT_EQ(rig.form.Combo1.listIndex(), ComboBox::kNoSelection);
    EXPECT_EQ(rig.port.number, std::stoi(stored));
  }
}

}  // namespace
}  // namespace kavu
