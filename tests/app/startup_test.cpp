#include <gtest/gtest.h>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FormRig;

constexpr float kFrameWidth = 90.0f;
constexpr float kCollapsedWidth = 2 * 105 + 975 + kFrameWidth;

struct StartUpCase {
  const char* name;
  Entries stored;
  // What the window shows.
  int radioIndex;
  std::string radioText;
  std::string settingsText;
  int comIndex;
  int check1;
  int check2;
  // What the port was given.
  std::int16_t portNumber;
  std::string portSettings;
  bool portOpen;
  // Window state.
  bool minimized;
  bool topMost;
  // The whole store afterwards.
  Entries storedAfter;
};

TEST(StartUp, BringsTheWindowAndPortIntoTheStoredState) {
  const StartUpCase cases[] = {
      {"empty store writes exactly one entry",
       {},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}}},
      {"stored model address selects it",
       {{"icom/code", "4"}},
       1,
       "IC-735",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "4"}}},
      {"blank before the address is dropped when rewritten",
       {{"icom/code", " 4"}},
       1,
       "IC-735",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "4"}}},
      {"address no model has is shown as text",
       {{"icom/code", "88"}},
       -1,
       "88",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "88"}}},
      {"negative address is shown with its sign",
       {{"icom/code", "-3"}},
       -1,
       "-3",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "-3"}}},
      {"unreadable address falls back to Universal",
       {{"icom/code", "IC-735"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}}},
      {"address beyond 16 bits falls back to Universal",
       {{"icom/code", "40000"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}}},
      {"stored port 3",
       {{"com/comport", "3"}, {"com/settings", "19200,e,7,2"}},
       0,
       "Universal",
       "19200,e,7,2",
       2,
       0,
       0,
       3,
       "19200,e,7,2",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"com/comport", "3"}, {"com/settings", "19200,e,7,2"}}},
      {"port 2.5: index 2 and number 2",
       {{"com/comport", "2.5"}},
       0,
       "Universal",
       "9600,n,8,1",
       2,
       0,
       0,
       2,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"com/comport", "2.5"}}},
      {"port text that is no number",
       {{"com/comport", "COM2"}},
       0,
       "Universal",
       "9600,n,8,1",
       -1,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"com/comport", "COM2"}}},
      {"port 0: no selection, number refused",
       {{"com/comport", "0"}},
       0,
       "Universal",
       "9600,n,8,1",
       -1,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"com/comport", "0"}}},
      {"port 7: no selection, the port cannot open",
       {{"com/comport", "7"}},
       0,
       "Universal",
       "9600,n,8,1",
       -1,
       0,
       0,
       7,
       "9600,n,8,1",
       false,
       false,
       false,
       {{"icom/code", "0"}, {"com/comport", "7"}}},
      {"refused settings are shown but not applied",
       {{"com/settings", "9600,n,8"}},
       0,
       "Universal",
       "9600,n,8",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"com/settings", "9600,n,8"}}},
      {"empty settings text stays empty",
       {{"com/settings", ""}},
       0,
       "Universal",
       "",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"com/settings", ""}}},
      {"run minimized",
       {{"win/min", "1"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       1,
       0,
       1,
       "9600,n,8,1",
       true,
       true,
       false,
       {{"icom/code", "0"}, {"win/min", "1"}}},
      {"greyed run minimized still minimizes",
       {{"win/min", "2"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       2,
       0,
       1,
       "9600,n,8,1",
       true,
       true,
       false,
       {{"icom/code", "0"}, {"win/min", "2"}}},
      {"always on top, blank dropped",
       {{"win/top", " 1"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       1,
       1,
       "9600,n,8,1",
       true,
       false,
       true,
       {{"icom/code", "0"}, {"win/top", "1"}}},
      {"greyed top is not top-most",
       {{"win/top", "2"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       2,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"win/top", "2"}}},
      {"box values the boxes refuse",
       {{"win/min", "5"}, {"win/top", "yes"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"win/min", "5"}, {"win/top", "yes"}}},
      {"unchecked boxes are not rewritten",
       {{"win/min", "0"}, {"win/top", "0"}},
       0,
       "Universal",
       "9600,n,8,1",
       0,
       0,
       0,
       1,
       "9600,n,8,1",
       true,
       false,
       false,
       {{"icom/code", "0"}, {"win/min", "0"}, {"win/top", "0"}}},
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
    EXPECT_EQ(rig.port.settings, c.portSettings);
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
