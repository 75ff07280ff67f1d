// One choice in a drop-down list of kavu's runs its handling once, under Wine with real input:
// by mouse, by Up and Down in the closed list, by keyboard in the opened list, and when the
// entry chosen is the one already selected. The COM-port handling stores "Com","ComPort" once
// and reopens the port once per run; the radio selector stores "Icom","code" once per run. Wine's
// registry trace of kavu counts the stores. A list closed without a choice chooses nothing and
// shows what is in use again; what a selector shows is what kavu uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    SessionOptions options;
    options.desktop = "kavu-combo-choice";
    options.desktopSize = "1024x768";
    options.stored = {{"Com", "ComPort", std::to_string(kRadioPort)}};
    options.outputDir = KAVU_SESSION_OUTPUT_DIR;
    options.traceRegistry = true;
    session_ = new KavuSession(*display_, options);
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

  // The radio selector shows a model's name or a typed address; either way the store holds what
  // it shows, and the next frame goes to that radio.
  void expectSelectorShowsWhatIsStored(const std::string& what) {
    SCOPED_TRACE(what);
    const std::string shown = kavu().text(kCombo2);
    const auto model = std::find_if(layout::kRadioModels.begin(), layout::kRadioModels.end(),
                                    [&](const auto& m) { return m.name == shown; });
    if (model == layout::kRadioModels.end()) {
      EXPECT_EQ(kavu().stored("Icom", "code"), shown);
      return;
    }
    EXPECT_EQ(kavu().stored("Icom", "code"), std::to_string(model->civAddress)) << shown;
    expectFramesTo(model->civAddress);
  }

  // Two clicks on the indicator, transmit and back to receive: both frames go out, to `address`
  // when one is given. The clicks are apart, so that they make no double click.
  void expectFramesTo(std::optional<int> address) {
    const Rect indicator = kavu().control(kShape1).rect;
    for (int click = 0; click < 2; ++click) {
      kavu().clickAt(indicator.centreX() + (click == 0 ? -6 : 6), indicator.centreY());
      const Bytes frame = radio_->read(8, 20s);
      ASSERT_EQ(frame.size(), 8u) << "frame " << click;
      EXPECT_EQ(frame[4], 0x1C) << "frame " << click;
      if (address) {
        EXPECT_EQ(frame[2], *address) << "frame " << click;
      }
    }
  }

  // Chooses the entry by mouse and waits until it is stored.
  void choose(int combo, int index, const std::string& section, const std::string& key,
              const std::string& stored) {
    kavu().dropDown(combo);
    kavu().clickEntry(index);
    ASSERT_TRUE(eventually([&] { return kavu().stored(section, key) == stored; }, kSessionWait))
        << "entry " << index << " of " << combo << " is not stored";
  }

  // `then`: keys once the list has closed.
  void closeListWith(const std::vector<std::string>& keys,
                     const std::vector<std::string>& then = {}) {
    kavu().keys(keys);
    ASSERT_TRUE(eventually([&] { return !kavu().listOpen(); }, kSessionWait))
        << "the list did not close";
    if (!then.empty()) kavu().keys(then);
    kavu().waitUntilInputHandled();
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
  // Keyed and unkeyed again: a radio left keyed would be unkeyed by the next test's first choice
  // of a model, a frame that test does not look for.
  expectFramesTo(0);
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

// The keys that close an opened list without a choice.
const std::vector<std::string> kCancels[] = {{"Escape"}, {"F4"}, {"alt+Up"}, {"Tab"}};

TEST_F(ComboChoiceTest, ACancelledPortListChoosesNothing) {
  kavu().expand();
  if (kavu().text(kCombo1) != "COM3") choose(kCombo1, kRadioPort - 1, "Com", "ComPort", "3");
  StoreCounter comPortStores = kavu().storesOf("ComPort");
  const int before = comPortStores.count();

  // The list follows the mouse onto COM4, which leads nowhere; the key closes it.
  for (const auto& cancel : kCancels) {
    SCOPED_TRACE(cancel[0]);
    kavu().dropDown(kCombo1);
    kavu().hoverEntry(kRadioPort, [&] { return kavu().text(kCombo1) == "COM4"; });
    closeListWith(cancel);

    EXPECT_EQ(comPortStores.count(), before) << "a cancel stores no port";
    EXPECT_TRUE(kavu().boxes().empty()) << "nor reopens one";
    EXPECT_EQ(kavu().text(kCombo1), "COM3") << "the selector shows the port in use";
    EXPECT_EQ(kavu().stored("Com", "ComPort"), "3");
  }
  expectFramesTo(std::nullopt);  // the port in use is open
}

TEST_F(ComboChoiceTest, ACancelledModelListShowsTheRadioInUse) {
  kavu().expand();
  choose(kCombo2, 1, "Icom", "code", "4");  // IC-735

  // The arrows in the opened list show other models in the text part; the key chooses none.
  for (const auto& cancel : kCancels) {
    SCOPED_TRACE(cancel[0]);
    focusOn(kCombo2, {"shift+Tab"});
    kavu().keys({"F4"});
    ASSERT_TRUE(eventually([&] { return kavu().listOpen(); }, kSessionWait));
    std::vector<std::string> keys{"Down", "Down"};
    keys.insert(keys.end(), cancel.begin(), cancel.end());
    // Wine's edit control takes Alt+Up itself, so the window sees an Alt pressed alone and
    // enters its menu mode as the key is let go; Esc leaves it.
    closeListWith(keys, cancel[0] == "alt+Up" ? std::vector<std::string>{"Escape"}
                                              : std::vector<std::string>{});
    EXPECT_EQ(kavu().text(kCombo2), "IC-735") << cancel[0];
    expectSelectorShowsWhatIsStored("F4, Down, Down, " + cancel[0]);
  }

  // The same closed by a click elsewhere, after the mouse opened the list.
  kavu().dropDown(kCombo2);
  kavu().keys({"Down", "Down"});
  kavu().click(product::kLabel1);
  ASSERT_TRUE(eventually([&] { return !kavu().listOpen(); }, kSessionWait));
  kavu().waitUntilInputHandled();
  EXPECT_EQ(kavu().text(kCombo2), "IC-735");
  expectSelectorShowsWhatIsStored("Down, Down, a click elsewhere");
}

TEST_F(ComboChoiceTest, ModelNameTypedInTheOpenedListStoresWhatIsShown) {
  kavu().expand();
  choose(kCombo2, 0, "Icom", "code", "0");  // Universal

  // The list selects the first model that starts with what is typed; Return takes it, and the
  // text part shows its whole name.
  focusOn(kCombo2, {"shift+Tab"});
  kavu().keys({"F4"});
  ASSERT_TRUE(eventually([&] { return kavu().listOpen(); }, kSessionWait));
  kavu().type("IC-75");
  closeListWith({"Return"});
  expectSelectorShowsWhatIsStored("IC-75 typed, Return");

  // Typed with no model to match, the text is what is stored.
  focusOn(kCombo2, {"shift+Tab"});
  kavu().keys({"F4"});
  ASSERT_TRUE(eventually([&] { return kavu().listOpen(); }, kSessionWait));
  kavu().type("44");
  closeListWith({"Return"});
  EXPECT_EQ(kavu().text(kCombo2), "44");
  expectSelectorShowsWhatIsStored("44 typed, Return");
}

}  // namespace
}  // namespace kavu::winetest
