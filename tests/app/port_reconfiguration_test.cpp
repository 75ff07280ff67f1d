#include <gtest/gtest.h>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FakeSerialPort;
using test::FormRig;
using Op = FakeSerialPort::Op;

// A loaded window with the options shown, on COM1 with the default settings.
struct LoadedRig : FormRig {
  explicit LoadedRig(const Entries& stored = {}) : FormRig(stored) {
    load();
    form.Command1.userClicked();
  }
};

TEST(PortReconfiguration, NothingHappensBeforeLoad) {
  FormRig rig;
  rig.form.Combo1.userChose(2);
  rig.form.Text1.userEdited("4800,n,8,1");
  EXPECT_TRUE(rig.port.log.empty());
  EXPECT_TRUE(rig.store.entries().empty());
}

TEST(ComPortChange, ClosesSelectsStoresAndReopens) {
  LoadedRig rig;
  rig.form.Combo1.userChose(2);
  EXPECT_EQ(rig.port.log,
            (std::vector<std::string>{"PortOpen?", "Close", "CommPort=3", "CommPort?", "Open"}));
  EXPECT_EQ(rig.stored("com/comport"), "3");
  EXPECT_TRUE(rig.port.open);
  EXPECT_TRUE(rig.window.messages.empty());
  // The same port again is closed and reopened, silently.
  rig.port.log.clear();
  rig.form.Combo1.userChose(2);
  EXPECT_EQ(rig.port.log.size(), 5u);
  EXPECT_TRUE(rig.window.messages.empty());
}

struct FailureCase {
  const char* name;
  std::vector<Op> failing;
  std::vector<std::int16_t> presentPorts;
  std::vector<std::string> messages;
  bool openAfter;
  std::string storedPort;
};

TEST(ComPortChange, ReportsAnyFailedStepAfterTheReopen) {
  const FailureCase cases[] = {
      {"missing device", {}, {1, 2}, {"Com port error"}, false, "3"},
      {"open state unreadable: closes anyway",
       {Op::PortOpen},
       {1, 2, 3, 4},
       {"Com port error"},
       true,
       "3"},
      {"close fails", {Op::Close}, {1, 2, 3, 4}, {"Com port error"}, true, "3"},
      {"number refused: the previous one is stored",
       {Op::SetCommPort},
       {1, 2, 3, 4},
       {"Com port error"},
       true,
       "1"},
      {"number unreadable: nothing stored",
       {Op::CommPort},
       {1, 2, 3, 4},
       {"Com port error"},
       true,
       "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRig rig;
    rig.port.failing = c.failing;
    rig.port.presentPorts = c.presentPorts;
    rig.form.Combo1.userChose(2);
    EXPECT_EQ(rig.window.messages, c.messages);
    EXPECT_EQ(rig.port.open, c.openAfter);
    EXPECT_EQ(rig.stored("com/comport"), c.storedPort);
  }
}

TEST(ComPortChange, MessageComesAfterTheReopen) {
  LoadedRig rig;
  rig.port.presentPorts = {1};
  std::vector<std::string> logWhenShown;
  rig.window.duringMessage = [&] { logWhenShown = rig.port.log; };
  rig.form.Combo1.userChose(3);
  ASSERT_FALSE(logWhenShown.empty());
  EXPECT_EQ(logWhenShown.back(), "Open");
}

TEST(ComPortChange, StoreThatRefusesTheWriteIsReported) {
  struct RefusingStore : MemoryStore {
    bool refuse = false;
    bool write(std::string_view s, std::string_view k, std::string_view v) override {
      return !refuse && MemoryStore::write(s, k, v);
    }
  } store;
  FakeSerialPort port;
  test::FakeWindowPlatform window;
  test::FakeHostLinkSetup hostLink;
  Form1 form(store, port, window, hostLink);
  form.Form_Load("");
  store.refuse = true;
  form.Combo1.userChose(1);
  EXPECT_EQ(window.messages, (std::vector<std::string>{"Com port error"}));
  EXPECT_TRUE(port.open);
}

TEST(SettingsFieldChange, AppliesAndStoresEveryTextSilently) {
  LoadedRig rig;
  for (const char* text : {"4", "48", "480", "4800", "4800,", "4800,n", "4800,n,", "4800,n,8",
                           "4800,n,8,", "4800,n,8,1"}) {
    rig.form.Text1.userEdited(text);
    EXPECT_EQ(rig.stored("com/settings"), text);
    EXPECT_TRUE(rig.port.open) << text;
  }
  EXPECT_EQ(rig.port.settingsText, "4800,n,8,1");
  EXPECT_TRUE(rig.window.messages.empty());
}

TEST(SettingsFieldChange, FailuresStaySilentAndTheTextIsStoredAnyway) {
  LoadedRig rig;
  rig.port.failing = {Op::PortOpen, Op::Close, Op::SetSettings, Op::Open};
  rig.form.Text1.userEdited("1200,e,7,1");
  EXPECT_EQ(rig.stored("com/settings"), "1200,e,7,1");
  EXPECT_EQ(rig.port.settingsText, "9600,n,8,1");
  EXPECT_TRUE(rig.window.messages.empty());
}

TEST(SettingsFieldLeft, ReappliesTheStoredTextAndReportsBeforeTheReopen) {
  struct Case {
    const char* name;
    Entries stored;
    std::vector<Op> failing;
    const char* typed;  // nullptr: the field is left without an edit
    std::vector<std::string> messages;
    std::string settingsAfter;
    bool openAfter;
  };
  const Case cases[] = {
      {"first run, nothing stored: the default is valid", {}, {}, nullptr, {}, "9600,n,8,1", true},
      {"valid text", {}, {}, "19200,n,8,1", {}, "19200,n,8,1", true},
      {"invalid text: previous settings stay",
       {},
       {},
       "19200,n,8",
       {"Invalid comport settings"},
       "9600,n,8,1",
       true},
      {"stored empty text is invalid",
       {{"com/settings", ""}},
       {},
       nullptr,
       {"Invalid comport settings"},
       "9600,n,8,1",
       true},
      {"stored text longer than any valid one: the default, as the field shows",
       {{"com/settings", std::string(100'000, '9')}},
       {},
       nullptr,
       {},
       "9600,n,8,1",
       true},
      {"open state unreadable",
       {},
       {Op::PortOpen},
       nullptr,
       {"Invalid comport settings"},
       "9600,n,8,1",
       true},
      {"close fails", {}, {Op::Close}, nullptr, {"Invalid comport settings"}, "9600,n,8,1", true},
      {"failed reopen is not reported", {}, {Op::Open}, nullptr, {}, "9600,n,8,1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRig rig(c.stored);
    if (c.typed) rig.form.Text1.userEdited(c.typed);
    rig.port.failing = c.failing;
    bool openWhileShown = true;
    rig.window.duringMessage = [&] { openWhileShown = rig.port.open; };
    rig.form.Text1.userLeft();
    EXPECT_EQ(rig.window.messages, c.messages);
    EXPECT_EQ(rig.port.settingsText, c.settingsAfter);
    EXPECT_EQ(rig.port.open, c.openAfter);
    if (!c.messages.empty() && !rig.port.fails(Op::Close)) {
      EXPECT_FALSE(openWhileShown) << "the reopen waits until the box is closed";
    }
  }
}

TEST(SettingsFieldLeft, OpensAClosedPortWithoutLoadedGuard) {
  LoadedRig rig;
  rig.port.open = false;
  rig.form.Text1.userLeft();
  EXPECT_TRUE(rig.port.open);

  FormRig early;  // before start-up: the validation has no guard
  early.form.Text1.userLeft();
  EXPECT_TRUE(early.port.open);
}

TEST(SettingsFieldLeft, HostRequestWhileTheBoxIsShownFindsThePortClosed) {
  LoadedRig rig(Entries{{"icom/code", "4"}});
  rig.form.Text1.userEdited("bad");
  rig.window.duringMessage = [&] { rig.form.ptt(0, 1); };
  rig.form.Text1.userLeft();
  EXPECT_TRUE(rig.port.writes.empty());
  EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
  rig.form.ptt(0, 1);  // reopened once the box was closed
  EXPECT_EQ(rig.port.writes.size(), 1u);
}

}  // namespace
}  // namespace kavu
