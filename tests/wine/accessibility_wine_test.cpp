// kavu.exe for screen readers, under Wine: the probe reads kavu's accessible objects from another
// process through oleacc, counts the WinEvents kavu raises, and plays the host; the frames arrive
// on a pseudo-terminal COM port.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "wine/eventually.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/wine_session.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

const Bytes kTransmit4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kReceive4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD};

using product::kCheck1;
using product::kCheck2;
using product::kCombo1;
using product::kCombo2;
using product::kCommand1;
using product::kLabel2;
using product::kLabel3;  // the click target over the indicator
using product::kText1;
constexpr const char* kReceiveName = "ok Transmit indicator, receive";
constexpr const char* kTransmitName = "ok Transmit indicator, transmit";
constexpr long kRolePushButton = 0x2B;  // ROLE_SYSTEM_PUSHBUTTON

class AccessibilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (whyKavuCannotRun() || !XvfbDisplay::available()) return;
    display_ = new XvfbDisplay();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (auto why = whyKavuCannotRun()) GTEST_SKIP() << *why;
    if (!display_) GTEST_SKIP() << "no Xvfb";
    session_ = std::make_unique<WineSession>(*display_);
    ASSERT_EQ(ask("reg-clear"), "ok");
    ASSERT_EQ(session_->store("Icom", "code", "4"), "ok");
    ASSERT_EQ(session_->store("Com", "ComPort", std::to_string(radio_.comPort())), "ok");
    WineSession::Launch how;
    how.desktop = session_->newDesktop("kavu-a11y");
    ASSERT_EQ(session_->launch(how), "ok");
  }

  void TearDown() override {
    if (!session_) return;
    session_->endKavu();
    (void)ask("reg-clear");
    session_.reset();
  }

  std::string ask(const std::string& line) { return session_->ask(line); }
  std::string ask(const std::string& verb, int id) { return ask(verb + " " + std::to_string(id)); }
  std::string nameChanges(int wanted) {
    return ask("name-changes " + std::to_string(wanted) + " 10000");
  }

  static inline XvfbDisplay* display_ = nullptr;
  PtyRadio radio_;
  std::unique_ptr<WineSession> session_;
};

TEST_F(AccessibilityTest, IndicatorIsNamedByItsStateAndEachChangeIsAnnounced) {
  EXPECT_EQ(ask("name", kLabel3), kReceiveName);
  EXPECT_EQ(ask("role", kLabel3), "ok " + std::to_string(kRolePushButton));
  EXPECT_EQ(ask("description", kLabel3), "ok Turns red on TX; Click to toggle TX state");
  EXPECT_EQ(ask("point-name", kLabel3), kReceiveName) << "the mouse finds the same object";
  ASSERT_EQ(ask("watch", kLabel3), "ok");

  EXPECT_EQ(ask("send 0 1"), "ok 0");
  EXPECT_EQ(radio_.read(8, 5s), kTransmit4);
  EXPECT_EQ(ask("name", kLabel3), kTransmitName);
  EXPECT_EQ(nameChanges(1), "ok 1");

  // A request for the state already shown sends its frame, but the name stays and nothing is
  // announced; the next change is.
  EXPECT_EQ(ask("send 0 1"), "ok 0");
  EXPECT_EQ(radio_.read(8, 5s), kTransmit4);
  EXPECT_EQ(ask("send 0 0"), "ok 0");
  EXPECT_EQ(radio_.read(8, 5s), kReceive4);
  EXPECT_EQ(ask("name", kLabel3), kReceiveName);
  EXPECT_EQ(nameChanges(2), "ok 2");
}

// The radio on this suite's line never answers: once the time given to its answer is up, the
// description says so in words, as the window's icon does; the name keeps the transmit state.
TEST_F(AccessibilityTest, DescriptionTellsWhenTheRadioDoesNotAnswer) {
  const std::string toolTip = "ok Turns red on TX; Click to toggle TX state";
  EXPECT_EQ(ask("description", kLabel3), toolTip);
  EXPECT_EQ(ask("send 0 1"), "ok 0");
  EXPECT_EQ(radio_.read(8, 5s), kTransmit4);
  const std::string noAnswer =
      toolTip +
      ". No answer from the radio: check the radio's CI-V baud rate and address, and the cable.";
  EXPECT_TRUE(eventually([&] { return ask("description", kLabel3) == noAnswer; }, 10s))
      << ask("description", kLabel3);
  EXPECT_EQ(ask("name", kLabel3), kTransmitName);
  // The radio answers after all: the description is the tool tip again.
  radio_.write(Bytes{0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD});
  EXPECT_TRUE(eventually([&] { return ask("description", kLabel3) == toolTip; }, 10s))
      << ask("description", kLabel3);
}

TEST_F(AccessibilityTest, DefaultActionIsTheManualToggle) {
  EXPECT_EQ(ask("default-action", kLabel3), "ok Toggle transmit");
  ASSERT_EQ(ask("watch", kLabel3), "ok");

  EXPECT_EQ(ask("do-default", kLabel3), "ok");
  EXPECT_EQ(radio_.read(8, 5s), kTransmit4);
  EXPECT_EQ(nameChanges(1), "ok 1");
  EXPECT_EQ(ask("name", kLabel3), kTransmitName);

  EXPECT_EQ(ask("do-default", kLabel3), "ok");
  EXPECT_EQ(radio_.read(8, 5s), kReceive4);
  EXPECT_EQ(nameChanges(2), "ok 2");
  EXPECT_EQ(ask("name", kLabel3), kReceiveName);
}

// A model name stored in place of the address gives no address: the default action still unkeys
// the radio that is on the air.
TEST_F(AccessibilityTest, DefaultActionUnkeysTheKeyedRadioWhateverTheStoreHolds) {
  EXPECT_EQ(ask("do-default", kLabel3), "ok");
  EXPECT_EQ(radio_.read(8, 5s), kTransmit4);
  ASSERT_EQ(ask("reg-set Icom code IC-7300"), "ok");
  EXPECT_EQ(ask("do-default", kLabel3), "ok");
  EXPECT_EQ(radio_.read(8, 5s), kReceive4);
  EXPECT_EQ(ask("name", kLabel3), kReceiveName);
}

TEST_F(AccessibilityTest, OptionControlsHaveNamesAndTheirToolTipsAsDescriptions) {
  struct Case {
    int id;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {kCombo1, "Com Port", "Set COM port for radio"},
      {kText1, "Settings (9600,n,8,1)", "Enter baud rate, parity, bits, stop bits"},
      {kCheck1, "Run Minimized", "Always run minimized"},
      {kCheck2, "Top", "Always on top of other windows"},
      {kCombo2, "Radio model or address",
       "Select your radio model or enter the radio's address in decimal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask("name", c.id), std::string("ok ") + c.name) << c.id;
    EXPECT_EQ(ask("description", c.id), std::string("ok ") + c.description) << c.id;
  }
  // The focus goes to the text part of the radio selector: it says the same.
  EXPECT_EQ(ask("text-part-name", kCombo2), "ok Radio model or address");
}

// A rig server chosen in the port list: the settings field's caption, the field's name (its
// caption's) and both tips say what the field holds, and the change of name is announced.
TEST_F(AccessibilityTest, TheSettingsFieldIsNamedForWhatItHolds) {
  ASSERT_EQ(ask("text", kLabel2), "ok &Settings: (9600,n,8,1)");
  ASSERT_EQ(ask("watch", kText1), "ok");
  ASSERT_EQ(session_->click(kCommand1), 0);  // More>>
  ASSERT_EQ(session_->click(kCombo1), 0);
  // A closed list chooses at once: its last entry, flrig.
  ASSERT_EQ(session_->xdotool({"key", "--delay", "50", "Escape", "End"}), 0);
  ASSERT_TRUE(eventually(
      [&] { return session_->stored("Com", "Link") == "ok flrig:127.0.0.1:12345"; }, 10s))
      << session_->stored("Com", "Link");

  EXPECT_EQ(ask("text", kLabel2), "ok &Server: (HOST:PORT)");
  EXPECT_EQ(ask("name", kText1), "ok Server (HOST:PORT)");
  EXPECT_EQ(nameChanges(1), "ok 1");
  const std::string fieldTip(layout::kServerFieldToolTip);
  EXPECT_EQ(ask("description", kText1), "ok " + fieldTip);
  EXPECT_EQ(ask("description", kCombo1), "ok " + std::string(layout::kServerListToolTip));

  // The label is as large as its new caption.
  const auto label = session_->screenRect(kLabel2);
  ASSERT_TRUE(label);
  std::istringstream extent(ask("text-extent " + std::string(layout::kServerFieldCaption)));
  std::string ok;
  int width = 0, height = 0;
  extent >> ok >> width >> height;
  EXPECT_EQ(label->width(), width);
  EXPECT_EQ(label->height(), height);

  // The tip the mouse finds says the same as the description.
  const auto field = session_->screenRect(kText1);
  ASSERT_TRUE(field);
  ASSERT_EQ(session_->xdotool(
                {"mousemove", std::to_string(field->left + 8), std::to_string(field->centreY())}),
            0);
  std::string shown;
  EXPECT_TRUE(eventually(
      [&] {
        const std::string tip = ask("tooltip 0");
        shown = tip.starts_with("ok\t") ? tip.substr(3, tip.find('\t', 3) - 3) : tip;
        return shown == fieldTip;
      },
      10s))
      << shown;
  (void)session_->xdotool({"mousemove", "0", "0"});
}

}  // namespace
}  // namespace kavu::winetest
