// One choice in a drop-down list of kavu's runs its handling once, under Wine with real input:
// by mouse, by Up and Down in the closed list, by keyboard in the opened list, and when the
// entry chosen is the one already selected. The COM-port handling stores "Com","ComPort" once
// and reopens the port once per run; the radio selector stores "Icom","code" once per run. Wine's
// registry trace of kavu counts the stores.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "wine/pty_radio.h"
#include "wine/window_session.h"

namespace kavu::winetest {
namespace {

using namespace session;

constexpr int kModelIc726 = 16;  // the last entry of the radio selector, address 48

// COM1 and COM2 lead nowhere; a radio waits behind COM3, the port kavu starts on.
constexpr int kRadioPort = 3;

class ComboChoiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if ((skipReason_ = whyTheSessionCannotRun())) return;
    useOwnWinePrefix("wineprefix-combo-choice");
    display_ = new XvfbDisplay();
    radio_ = new PtyRadio(kRadioPort);
    session_ = new KavuSession(*display_, "kavu-combo-choice",
                               {{"Com", "ComPort", std::to_string(kRadioPort)}},
                               std::filesystem::path(KAVU_SESSION_OUTPUT_DIR) / "kavu.wine.log");
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete radio_;
    radio_ = nullptr;
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (skipReason_) GTEST_SKIP() << *skipReason_;
  }

  KavuSession& kavu() { return *session_; }

  // Runs `act` and expects exactly one "Com port error" box for it: the box is closed, the time
  // a dismissed box lingers under Wine is waited out, and then no second box may follow.
  void expectOneBoxFor(const std::function<void()>& act, const std::string& what) {
    SCOPED_TRACE(what);
    act();
    Fields shown;
    ASSERT_TRUE(eventually([&] { return !(shown = kavu().boxes()).empty(); }, kSessionWait))
        << "no box";
    ASSERT_EQ(shown.size(), 1u);
    kavu().expectOk("box-ok " + shown[0]);
    EXPECT_EQ(kavu().ask("box-gone " + shown[0] + " 20000"), "ok");
    kavu().waitUntilInputHandled();
    EXPECT_TRUE(kavu().boxes().empty()) << "a second box for the same choice";
  }

  // Once the store count has reached `expected`, and all input has been handled, it stays there.
  void expectStoredTimes(StoreCounter& stores, int expected, const std::string& what) {
    EXPECT_TRUE(eventually([&] { return stores.count() >= expected; }, kSessionWait))
        << what << ": stored " << stores.count() << " times, not " << expected;
    kavu().waitUntilInputHandled();
    EXPECT_EQ(stores.count(), expected) << what;
  }

  void focusOn(int id, const std::vector<std::string>& keys) {
    for (int attempt = 0; attempt < 12 && kavu().focus() != id; ++attempt) kavu().keys(keys);
    ASSERT_EQ(kavu().focus(), id);
  }

  static inline std::optional<std::string> skipReason_;
  static inline XvfbDisplay* display_ = nullptr;
  static inline PtyRadio* radio_ = nullptr;
  static inline KavuSession* session_ = nullptr;
};

TEST_F(ComboChoiceTest, EachComPortChoiceRunsTheHandlingOnce) {
  kavu().expand();
  StoreCounter comPortStores = kavu().storesOf("ComPort");
  ASSERT_EQ(comPortStores.count(), 0) << "start-up stores no port";

  // The entry already selected, by mouse: the port is closed and reopened once.
  kavu().dropDown(kCombo1);
  kavu().clickEntry(kRadioPort - 1);
  expectStoredTimes(comPortStores, 1, "COM3 again by mouse");
  EXPECT_TRUE(kavu().boxes().empty());

  // A port that leads nowhere, by mouse.
  expectOneBoxFor(
      [&] {
        kavu().dropDown(kCombo1);
        kavu().clickEntry(0);
      },
      "COM1 by mouse");
  EXPECT_EQ(kavu().stored("Com", "ComPort"), "1");
  expectStoredTimes(comPortStores, 2, "COM1 by mouse");

  // Down in the closed list, onto the next port that leads nowhere.
  focusOn(kCombo1, {"shift+Tab"});
  expectOneBoxFor([&] { kavu().keys({"Down"}); }, "COM2 by Down");
  EXPECT_EQ(kavu().stored("Com", "ComPort"), "2");
  expectStoredTimes(comPortStores, 3, "COM2 by Down");

  // Another port that exists, by mouse: opened once, and the radio hears the next request.
  kavu().dropDown(kCombo1);
  kavu().clickEntry(kRadioPort - 1);
  expectStoredTimes(comPortStores, 4, "COM3 by mouse");
  EXPECT_TRUE(kavu().boxes().empty());
  kavu().click(kShape1);
  EXPECT_EQ(radio_->read(8, 20s), (Bytes{0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
}

TEST_F(ComboChoiceTest, EachModelChoiceIsStoredOnce) {
  kavu().expand();
  StoreCounter codeStores = kavu().storesOf("code");
  const int atStart = codeStores.count();

  kavu().dropDown(kCombo2);
  kavu().clickEntry(kModelIc726);
  expectStoredTimes(codeStores, atStart + 1, "IC-726 by mouse");
  EXPECT_EQ(kavu().stored("Icom", "code"), "48");

  // By keyboard in the opened list: the arrows only move through it, Return chooses.
  focusOn(kCombo2, {"shift+Tab"});
  kavu().keys({"F4"});
  ASSERT_TRUE(eventually([&] { return split(kavu().ask("droplist"))[0] == "ok"; }, kSessionWait));
  kavu().keys({"Up", "Up", "Return"});
  expectStoredTimes(codeStores, atStart + 2, "IC-765 by keyboard in the opened list");
  EXPECT_EQ(kavu().stored("Icom", "code"), "44");

  // Up in the closed list.
  focusOn(kCombo2, {"shift+Tab"});
  kavu().keys({"Up"});
  expectStoredTimes(codeStores, atStart + 3, "IC-725 by Up");
  EXPECT_EQ(kavu().stored("Icom", "code"), "40");
}

}  // namespace
}  // namespace kavu::winetest
