// kavu's main window under Wine, seen from outside: the real controls as the design places them
// at 96 dpi, and real input (X events from xdotool on a private X display) reaching the program.
// kavu runs in a Wine virtual desktop, so that Wine draws the whole window, frame and caption
// included, as the screenshots show it; probe.exe joins that desktop and reports what it
// sees. The suite uses a Wine prefix of its own: the other suites that run kavu change
// HKCU\Software\KAVU in theirs while they run.
//
// Each test group starts kavu once and its tests share the window, in any order: a test that needs
// the window as it started says so and gets a new kavu if the one running has had input, a test
// after one that ended kavu gets a new one, and the rest set up the state they need.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wine/eventually.h"
#include "wine/probe_fields.h"
#include "wine/process.h"
#include "wine/product_names.h"
#include "wine/pty_radio.h"
#include "wine/window_session.h"
#include "wine/wine_paths.h"
#include "wine/wine_process.h"
#include "wine/xvfb_display.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;
using namespace session;

using product::kCheck1;
using product::kCheck2;
using product::kCombo1;
using product::kCombo2;
using product::kCommand1;
using product::kLabel1;
using product::kLabel2;
using product::kLabel3;
using product::kOptionControls;
using product::kShape1;
using product::kText1;

constexpr unsigned long kMaximizeBox = 0x10000;
constexpr unsigned long kMinimizeBox = 0x20000;
constexpr unsigned long kThickFrame = 0x40000;
constexpr unsigned long kSysMenu = 0x80000;
constexpr unsigned long kCaption = 0xC00000;
constexpr unsigned long kExDlgModalFrame = 0x1;
constexpr int kCheckboxGreyed = 2;  // BST_INDETERMINATE

// The transmit command frame for the radio at `address`, from this controller (E0).
Bytes frame(std::uint8_t address, bool transmit) {
  return {0xFE, 0xFE, address, 0xE0, 0x1C, 0x00, std::uint8_t(transmit ? 1 : 0), 0xFD};
}

// One display and one kavu per test group (a test suite); `Group` names its desktop and the
// settings stored before kavu starts.
template <typename Group>
class KavuWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if ((skipReason_ = whyTheSessionCannotRun({"import"}))) return;
    useOwnWinePrefix("wineprefix-window");
    std::filesystem::create_directories(KAVU_WINDOW_TEST_OUTPUT_DIR);
    display_ = new XvfbDisplay();
    startKavu();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (skipReason_) GTEST_SKIP() << *skipReason_;
    std::filesystem::remove(failureScreenshot());
    if (session_->ended()) startKavu();
  }
  // What the window looked like when a test failed, beside the other screenshots.
  void TearDown() override {
    if (HasFailure() && session_) {
      std::cout << "[ SCREEN   ] " << session_->screenshot(failureScreenshotName()) << std::endl;
    }
  }

  KavuSession& kavu() { return *session_; }

  // For a test that looks at the window as it started: a new kavu, from the group's stored
  // settings, unless the one running has had no input yet.
  void needTheWindowAsStarted() {
    if (session_->hadInput()) startKavu();
  }

  // Each kavu in a desktop of its own: the desktop of the one before may still be going away.
  static void startKavu() {
    delete session_;
    session_ = nullptr;
    const std::string desktop = std::string(Group::kDesktop) + "-" + std::to_string(++sessions_);
    SessionOptions options;
    options.desktop = desktop;
    options.stored = Group::stored();
    options.outputDir = KAVU_WINDOW_TEST_OUTPUT_DIR;
    options.ownRadio = true;
    options.dpi = Group::dpi();
    options.keyDelayMs = 40;
    session_ = new KavuSession(*display_, options);
  }

  static std::string failureScreenshotName() {
    return std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::filesystem::path failureScreenshot() {
    return std::filesystem::path(KAVU_WINDOW_TEST_OUTPUT_DIR) / (failureScreenshotName() + ".png");
  }

  static inline std::optional<std::string> skipReason_;
  static inline XvfbDisplay* display_ = nullptr;
  static inline KavuSession* session_ = nullptr;
  static inline int sessions_ = 0;
};

// ---- A first start: nothing stored but the COM port ------------------------------------------

struct FirstStart {
  static constexpr const char* kDesktop = "kavu-first-start";
  static std::vector<StoredSetting> stored() { return {}; }
  static std::optional<int> dpi() { return std::nullopt; }
};
using FirstStartTest = KavuWindowTest<FirstStart>;

struct ExpectedControl {
  int id;
  const char* className;
  Rect rect;  // pixels at 96 dpi; a label's size follows its caption
  const char* text;
  bool enabled;
};

// The design's twips at 15 a pixel, after start-up has laid the click target over the indicator.
const ExpectedControl kControlsAsStarted[] = {
    {kCombo1, "ComboBox", {104, 16, 185, 37}, "", false},
    {kText1, "Edit", {104, 56, 257, 75}, "9600,n,8,1", false},
    {kCombo2, "ComboBox", {192, 16, 265, 37}, "Universal", true},
    {kCommand1, "Button", {7, 72, 72, 97}, "&More>>", true},
    {kCheck1, "Button", {104, 80, 193, 97}, "Run Mi&nimized", false},
    {kCheck2, "Button", {208, 80, 249, 97}, "&Top", true},
    {kLabel1, "Static", {104, 0, 0, 0}, "Com &Port:", true},
    {kLabel2, "Static", {104, 40, 0, 0}, "&Settings: (9600,n,8,1)", true},
    {kLabel3, "Static", {19, 16, 60, 49}, "", true},
    {kShape1, "KavuIndicator", {19, 16, 60, 49}, "", true},
};

TEST_F(FirstStartTest, ControlsAreWhereTheDesignPutsThemAt96Dpi) {
  needTheWindowAsStarted();
  ASSERT_EQ(kavu().askOk("dpi").at(1), "96");
  for (const auto& expected : kControlsAsStarted) {
    SCOPED_TRACE("control " + std::to_string(expected.id));
    const Control control = kavu().control(expected.id);
    EXPECT_EQ(control.className, expected.className);
    // The radio's port is present, so the COM port list reaches it and shows it chosen.
    const std::string text = expected.id == kCombo1
                                 ? "COM" + std::to_string(kavu().radio().comPort())
                                 : std::string(expected.text);
    EXPECT_EQ(control.text, text);
    if (expected.className == std::string("Static") && expected.id != kLabel3) {
      // A label is as large as its caption in the system's message font.
      const Fields extent = kavu().askOk(std::string("text-extent ") + expected.text);
      EXPECT_EQ(control.rect.left, expected.rect.left);
      EXPECT_EQ(control.rect.top, expected.rect.top);
      EXPECT_EQ(std::to_string(control.rect.width()), extent.at(1));
      EXPECT_EQ(std::to_string(control.rect.height()), extent.at(2));
    } else {
      EXPECT_EQ(control.rect, expected.rect);
    }
  }
  // Creation order is the Tab order, and the click target lies above the indicator.
  std::string children = "ok";
  for (int id : product::kControlsInTableOrder) children += "\t" + std::to_string(id);
  EXPECT_EQ(kavu().ask("children"), children);
}

TEST_F(FirstStartTest, EachControlHasItsKindAndItsInitialState) {
  needTheWindowAsStarted();
  constexpr unsigned long kComboType = 0x3;
  EXPECT_EQ(kavu().control(kCombo1).style & kComboType, 0x3u) << "selection only";
  EXPECT_EQ(kavu().control(kCombo2).style & kComboType, 0x2u) << "editable text part";
  EXPECT_EQ(kavu().control(kCombo2).style & 0x100, 0u) << "not sorted";
  // COM1 up to at least the radio's port, which is present and chosen, no COM entry carrying
  // data; then the rig servers' entries.
  const int port = kavu().radio().comPort();
  const Fields comList = kavu().askOk("combo " + std::to_string(kCombo1));
  ASSERT_GE(comList.size(), static_cast<std::size_t>(5 + port));
  EXPECT_EQ(comList.at(1), std::to_string(port - 1));
  EXPECT_EQ(comList.at(2), "COM" + std::to_string(port));
  for (std::size_t entry = 3; entry + 2 < comList.size(); ++entry) {
    EXPECT_EQ(comList[entry], "COM" + std::to_string(entry - 2) + "=0");
  }
  EXPECT_EQ(comList[comList.size() - 2], "rigctld=1");
  EXPECT_EQ(comList.back(), "flrig=2");
  EXPECT_EQ(kavu().ask("combo " + std::to_string(kCombo2)),
            "ok\t0\tUniversal\tUniversal=0\tIC-735=4\tIC-275=16\tIC-375=18\tIC-475=20\t"
            "IC-575=22\tIC-1275=24\tIC-471=34\tIC-751=28\tIC-761=30\tIC-271=32\tIC-1271=36\t"
            "IC-781=38\tIC-725=40\tIC-765=44\tIC-970=46\tIC-726=48");
  EXPECT_EQ(kavu().check(kCheck1), 0);
  EXPECT_EQ(kavu().check(kCheck2), 0);
  // The indicator starts green, seen on the screen at the middle of its circle.
  const Rect shape = kavu().control(kShape1).rect;
  EXPECT_EQ(kavu().pixel(shape.centreX(), shape.centreY()), "#00FF00");
}

TEST_F(FirstStartTest, TheWindowIsAFixedDialogWithTheDesignedClientArea) {
  needTheWindowAsStarted();
  const Window window = kavu().window();
  EXPECT_EQ(window.style & (kCaption | kSysMenu | kMinimizeBox),
            kCaption | kSysMenu | kMinimizeBox);
  EXPECT_EQ(window.style & (kMaximizeBox | kThickFrame), 0u) << "no maximizing, no resizing";
  EXPECT_EQ(window.exStyle & kExDlgModalFrame, kExDlgModalFrame);
  EXPECT_EQ(window.exStyle & kExTopMost, 0u);
  EXPECT_FALSE(window.iconic);
  EXPECT_TRUE(window.active);
  // Collapsed: the button and equal margins, 105 + 975 + 105 twips; the height as designed.
  EXPECT_EQ(window.client.width(), 79);
  EXPECT_EQ(window.client.height(), 107);
}

// The controls that Tab visits from `from` on in the window as created, back to `from`: in the
// layout table's order, those enabled at creation that can take the focus.
std::vector<int> tabStopsAsCreatedAfter(layout::ControlId from) {
  const auto takesFocus = [](const layout::ControlSpec& spec) {
    switch (spec.kind) {
      case layout::ControlKind::Label:
      case layout::ControlKind::Shape:
      case layout::ControlKind::ClickTarget:
        return false;
      default:
        return spec.enabledAtCreation && spec.tabIndex != layout::kNoTabStop;
    }
  };
  const auto& table = layout::kControls;
  std::size_t start = 0;
  while (start < table.size() && table[start].id != from) ++start;
  std::vector<int> stops;
  for (std::size_t step = 1; step <= table.size(); ++step) {
    const auto& spec = table[(start + step) % table.size()];
    if (takesFocus(spec)) stops.push_back(product::controlId(spec.id));
  }
  return stops;
}

TEST_F(FirstStartTest, FocusStartsOnTheButtonAndTabFollowsTheTabIndexes) {
  needTheWindowAsStarted();
  EXPECT_EQ(kavu().focus(), kCommand1);
  kavu().screenshot("collapsed");
  // Disabled controls are passed over; Check2 and Combo2 are enabled until the first More/Less,
  // and the focus reaches them although they lie outside the collapsed window.
  const std::vector<int> forward = tabStopsAsCreatedAfter(layout::ControlId::Command1);
  for (int next : forward) {
    kavu().keys({"Tab"});
    EXPECT_TRUE(eventually([&] { return kavu().focus() == next; })) << "Tab to " << next;
  }
  // And back with shift+Tab, from the button to the first of them.
  for (auto previous = forward.rbegin() + 1; previous != forward.rend(); ++previous) {
    kavu().keys({"shift+Tab"});
    EXPECT_TRUE(eventually([&] { return kavu().focus() == *previous; }))
        << "shift+Tab to " << *previous;
  }
}

TEST_F(FirstStartTest, AClickOnTheIndicatorTogglesTheTransmitterAndItsColour) {
  PtyRadio& radio = kavu().radio();
  const auto address = kavu().radioAddress();
  ASSERT_TRUE(address);
  const Bytes transmit = frame(*address, true);
  const Bytes receive = frame(*address, false);
  const Rect shape = kavu().control(kShape1).rect;
  const auto colour = [&] { return kavu().pixel(shape.centreX(), shape.centreY()); };

  kavu().clickAt(shape.centreX(), shape.centreY());
  EXPECT_EQ(radio.read(8, 10s), transmit);
  EXPECT_TRUE(eventually([&] { return colour() == "#FF0000"; })) << colour();

  // A corner of the click target, outside the circle.
  const Rect target = kavu().control(kLabel3).rect;
  kavu().clickAt(target.left + 1, target.bottom - 2);
  EXPECT_EQ(radio.read(8, 10s), receive);
  EXPECT_TRUE(eventually([&] { return colour() == "#00FF00"; })) << colour();

  // A double click toggles once: its second press is no click.
  kavu().clickAt(target.right - 2, target.top + 1, 2);
  EXPECT_EQ(radio.read(8, 10s), transmit);
  kavu().waitUntilInputHandled();
  EXPECT_EQ(radio.read(64, 1ms), Bytes{}) << "a second frame";
  EXPECT_TRUE(eventually([&] { return colour() == "#FF0000"; })) << colour();

  kavu().clickAt(shape.centreX(), shape.centreY());
  EXPECT_EQ(radio.read(8, 10s), receive);
  EXPECT_TRUE(eventually([&] { return colour() == "#00FF00"; })) << colour();
}

TEST_F(FirstStartTest, MoreAndLessSwitchTheWidthAndTheOptionControls) {
  kavu().collapse();
  const int frame = kavu().window().outer.width() - kavu().window().client.width();
  kavu().click(kCommand1);
  ASSERT_TRUE(eventually([&] { return kavu().text(kCommand1) == "&Less<<"; }));
  // Expanded: Text1's right edge plus twice the frame as the outer width.
  EXPECT_EQ(kavu().window().client.width(), 257 + frame);
  for (int id : kOptionControls) EXPECT_TRUE(kavu().control(id).enabled) << id;
  kavu().screenshot("expanded");

  kavu().keys({"alt+l"});
  ASSERT_TRUE(eventually([&] { return kavu().text(kCommand1) == "&More>>"; }));
  EXPECT_EQ(kavu().window().client.width(), 79);
  for (int id : kOptionControls) EXPECT_FALSE(kavu().control(id).enabled) << id;

  kavu().keys({"alt+m"});
  ASSERT_TRUE(eventually([&] { return kavu().text(kCommand1) == "&Less<<"; }));
  EXPECT_EQ(kavu().window().client.width(), 257 + frame);
}

TEST_F(FirstStartTest, EnterAndSpacePressTheFocusedButtonAndEscapeClosesNothing) {
  kavu().expand();
  for (int tabs = 0; tabs < 10 && kavu().focus() != kCommand1; ++tabs) {
    const int before = kavu().focus();
    kavu().keys({"Tab"});
    ASSERT_TRUE(eventually([&] { return kavu().focus() != before; }));
  }
  ASSERT_EQ(kavu().focus(), kCommand1);
  kavu().keys({"Return"});
  EXPECT_TRUE(eventually([&] { return kavu().text(kCommand1) == "&More>>"; })) << "Enter";
  kavu().keys({"space"});
  EXPECT_TRUE(eventually([&] { return kavu().text(kCommand1) == "&Less<<"; })) << "Space";
  kavu().keys({"Escape"});
  kavu().waitUntilInputHandled();
  EXPECT_EQ(kavu().ask("window-gone 0"), "still");
  EXPECT_EQ(kavu().text(kCommand1), "&Less<<");
}

struct ExpectedToolTip {
  int id;
  const char* text;
};

const ExpectedToolTip kToolTips[] = {
    {kCombo1, "Set COM port for radio"},
    {kText1, "Enter baud rate, parity, bits, stop bits"},
    {kCombo2, "Select your radio model or enter the radio's address in decimal"},
    {kCommand1, "Click to set options"},
    {kCheck1, "Always run minimized"},
    {kCheck2, "Always on top of other windows"},
    {kLabel3, "Turns red on TX; Click to toggle TX state"},
};

TEST_F(FirstStartTest, ToolTipsShowTheirTextsWhereTheMouseRests) {
  kavu().expand();
  for (const auto& expected : kToolTips) {
    const Rect rect = kavu().control(expected.id).rect;
    // Over the text part of a combo box, which is a window of its own.
    kavu().moveTo(rect.left + 8, rect.centreY());
    std::string shown;
    EXPECT_TRUE(eventually([&] {
      const Fields tip = split(kavu().ask("tooltip 0"));
      shown = tip.size() > 1 ? tip[1] : "";
      return shown == expected.text;
    })) << "control "
        << expected.id << " shows \"" << shown << "\"";
  }
  kavu().moveTo(-2, -2);  // off the client area: no tip in later screenshots
}

TEST_F(FirstStartTest, EveryChangeOfTheRadioSelectorIsStoredAtOnce) {
  kavu().expand();
  const Rect combo = kavu().control(kCombo2).rect;
  kavu().clickAt(combo.left + 8, combo.centreY());
  kavu().keys({"End", "shift+Home", "BackSpace"});
  EXPECT_TRUE(eventually([&] { return kavu().stored("Icom", "code").empty(); }))
      << "deleting all stores the empty text, not \"" << kavu().stored("Icom", "code") << "\"";

  const char* typed[][2] = {{"4", "4"}, {"4", "44"}};
  for (const auto& [key, value] : typed) {
    kavu().type(key);
    EXPECT_TRUE(eventually([&] { return kavu().stored("Icom", "code") == value; }))
        << "after typing " << key << ": " << kavu().stored("Icom", "code");
  }
  kavu().keys({"BackSpace", "BackSpace"});
  kavu().type("IC-735");
  EXPECT_TRUE(eventually([&] { return kavu().stored("Icom", "code") == "IC-735"; }))
      << "a typed model name is stored as text: " << kavu().stored("Icom", "code");

  // Choosing from the list after typing stores the entry's address: first the entry the list
  // opens on (the typed name), then another one by the mouse.
  kavu().keys({"F4"});
  ASSERT_TRUE(eventually([&] { return split(kavu().ask("droplist"))[0] == "ok"; }));
  kavu().keys({"Return"});
  EXPECT_TRUE(eventually([&] { return kavu().stored("Icom", "code") == "4"; }))
      << kavu().stored("Icom", "code");

  kavu().keys({"F4"});
  Fields list;
  ASSERT_TRUE(eventually([&] { return (list = split(kavu().ask("droplist")))[0] == "ok"; }));
  const Rect rows = parseRect(list.at(1));
  const int rowHeight = std::stoi(list.at(2));
  const int row = 16 - std::stoi(list.at(3));  // IC-726, the last entry
  const Rect client = kavu().window().client;
  kavu().xdotool({"mousemove", std::to_string(rows.left + 10),
                  std::to_string(rows.top + row * rowHeight + rowHeight / 2), "click", "1"});
  EXPECT_TRUE(eventually([&] { return kavu().stored("Icom", "code") == "48"; }))
      << kavu().stored("Icom", "code") << " (client at " << client << ")";
  EXPECT_EQ(kavu().text(kCombo2), "IC-726");
}

TEST_F(FirstStartTest, AccessKeysMoveTheFocusAndPressTheirControls) {
  kavu().expand();
  // A label's key moves the focus to the next control in Tab order that can take it: after
  // Label1 (tab index 2) and Label2 (3) that is Check1 (4).
  // The two clicks on Text1 are apart, or the second would count as a double click.
  const Rect field = kavu().control(kText1).rect;
  int x = field.left + 10;
  for (const char* key : {"alt+p", "alt+s"}) {
    kavu().clickAt(x, field.centreY());
    x += 40;
    ASSERT_TRUE(eventually([&] { return kavu().focus() == kText1; })) << key;
    kavu().keys({key});
    EXPECT_TRUE(eventually([&] { return kavu().focus() == kCheck1; }))
        << key << " leaves the focus on " << kavu().focus();
  }

  struct BoxKey {
    const char* key;
    int box;
    const char* storedKey;
  } boxKeys[] = {{"alt+n", kCheck1, "Min"}, {"alt+t", kCheck2, "Top"}};
  for (const auto& [key, box, storedKey] : boxKeys) {
    for (const char* value : {"1", "0"}) {
      kavu().keys({key});
      EXPECT_TRUE(eventually([&] { return kavu().stored("Win", storedKey) == value; }))
          << key << " stores " << kavu().stored("Win", storedKey) << ", not " << value;
      EXPECT_EQ(std::to_string(kavu().check(box)), value) << key;
    }
  }
}

TEST_F(FirstStartTest, TheTopBoxPutsTheWindowOnTopAndTakesItDownAgain) {
  kavu().expand();
  const auto topMost = [&] { return (kavu().window().exStyle & kExTopMost) != 0; };
  ASSERT_FALSE(topMost());
  kavu().click(kCheck2);
  EXPECT_TRUE(eventually(topMost)) << "after ticking Top";
  EXPECT_EQ(kavu().stored("Win", "Top"), "1");
  kavu().keys({"alt+t"});
  EXPECT_TRUE(eventually([&] { return !topMost(); })) << "after clearing Top by its access key";
  EXPECT_EQ(kavu().stored("Win", "Top"), "0");
}

TEST_F(FirstStartTest, TheCloseBoxWhileTransmittingUnkeysTheRadioAndEndsTheProgram) {
  PtyRadio& radio = kavu().radio();
  const auto address = kavu().radioAddress();
  ASSERT_TRUE(address);
  const Rect shape = kavu().control(kShape1).rect;
  kavu().clickAt(shape.centreX(), shape.centreY());
  ASSERT_EQ(radio.read(8, 10s), frame(*address, true));

  const Fields box = kavu().askOk("close-box");
  ASSERT_GE(box.size(), 3u);
  kavu().xdotool({"mousemove", box[1], box[2], "click", "1"});
  EXPECT_EQ(radio.read(8, 10s), frame(*address, false));
  EXPECT_EQ(kavu().ask("window-gone 15000"), "ok");
}

// A model name typed into the radio selector while the radio is keyed gives no address: the
// close box still unkeys the radio on the air.
TEST_F(FirstStartTest, TheCloseBoxAfterAModelNameWasTypedUnkeysTheKeyedRadio) {
  PtyRadio& radio = kavu().radio();
  const auto address = kavu().radioAddress();
  ASSERT_TRUE(address);
  const Rect shape = kavu().control(kShape1).rect;
  kavu().clickAt(shape.centreX(), shape.centreY());
  ASSERT_EQ(radio.read(8, 10s), frame(*address, true));

  kavu().expand();
  const Rect combo = kavu().control(kCombo2).rect;
  kavu().clickAt(combo.left + 8, combo.centreY());
  kavu().keys({"End", "shift+Home", "BackSpace"});
  kavu().type("IC-7300");
  ASSERT_TRUE(eventually([&] { return kavu().stored("Icom", "code") == "IC-7300"; }))
      << kavu().stored("Icom", "code");

  const Fields box = kavu().askOk("close-box");
  ASSERT_GE(box.size(), 3u);
  kavu().xdotool({"mousemove", box[1], box[2], "click", "1"});
  EXPECT_EQ(radio.read(8, 10s), frame(*address, false));
  EXPECT_EQ(kavu().ask("window-gone 15000"), "ok");
}

// ---- Stored options: run minimized, Top greyed, a model chosen ----------------------------------

// ---- A start through a rig server: Com\Link names one ----------------------------------------

struct RigServerStart {
  static constexpr const char* kDesktop = "kavu-rig-server";
  static std::vector<StoredSetting> stored() { return {{"Com", "Link", "flrig:127.0.0.1:1"}}; }
  static std::optional<int> dpi() { return std::nullopt; }
};
using RigServerStartTest = KavuWindowTest<RigServerStart>;

TEST_F(RigServerStartTest, ThePortListAndTheFieldShowTheServerAndTheirTipsSaySo) {
  needTheWindowAsStarted();
  const Fields comList = kavu().askOk("combo " + std::to_string(kCombo1));
  ASSERT_GE(comList.size(), 3u);
  EXPECT_EQ(comList.at(2), "flrig") << "the server's entry is chosen";
  EXPECT_EQ(kavu().text(kText1), "127.0.0.1:1");
  EXPECT_EQ(kavu().text(kLabel2), "&Server: (HOST:PORT)") << "the field's caption says so too";
  kavu().expand();
  const ExpectedToolTip tips[] = {
      {kCombo1, "Rig server kavu keys the radio through; or choose the radio's COM port"},
      {kText1, "Enter the rig server's address as HOST:PORT, e.g. 127.0.0.1:4532"},
  };
  for (const auto& expected : tips) {
    const Rect rect = kavu().control(expected.id).rect;
    kavu().moveTo(rect.left + 8, rect.centreY());
    std::string shown;
    EXPECT_TRUE(eventually([&] {
      const Fields tip = split(kavu().ask("tooltip 0"));
      shown = tip.size() > 1 ? tip[1] : "";
      return shown == expected.text;
    })) << "control "
        << expected.id << " shows \"" << shown << "\"";
  }
  kavu().moveTo(-2, -2);
}

struct StoredOptions {
  static constexpr const char* kDesktop = "kavu-stored-options";
  static std::vector<StoredSetting> stored() {
    return {{"Win", "Min", "1"}, {"Win", "Top", "2"}, {"Icom", "code", "48"}};
  }
  static std::optional<int> dpi() { return std::nullopt; }
};
using StoredOptionsTest = KavuWindowTest<StoredOptions>;

TEST_F(StoredOptionsTest, StartsMinimizedAndInactiveWithTheStoredChoices) {
  needTheWindowAsStarted();
  const Window window = kavu().window();
  // Shown minimized without activation; that start-up's SetWindowPos for the top-most state
  // (flags SWP_NOMOVE | SWP_NOSIZE, nothing else) may activate the window is not the view's.
  EXPECT_TRUE(window.iconic);
  EXPECT_EQ(kavu().check(kCheck1), 1);
  EXPECT_EQ(kavu().check(kCheck2), kCheckboxGreyed) << "a stored 2 shows greyed";
  EXPECT_EQ(window.exStyle & kExTopMost, 0u) << "greyed is not top-most";
  EXPECT_EQ(kavu().text(kCombo2), "IC-726");
}

TEST_F(StoredOptionsTest, RestoredItHasTheCollapsedWidthMeasuredWhileMinimized) {
  needTheWindowAsStarted();
  ASSERT_TRUE(kavu().restore());
  const Window window = kavu().window();
  EXPECT_EQ(window.client.width(), 79);
  EXPECT_EQ(window.client.height(), 107);
  EXPECT_TRUE(eventually([&] { return kavu().focus() == kCommand1; })) << kavu().focus();
  kavu().expand();
  kavu().moveTo(-2, -2);
  kavu().screenshot("expanded-stored-options");
}

// ---- 144 dpi: the same twips in more pixels
// ------------------------------------------------------

struct HighDpi {
  static constexpr const char* kDesktop = "kavu-high-dpi";
  static std::vector<StoredSetting> stored() { return {}; }
  static std::optional<int> dpi() { return 144; }
};
using HighDpiTest = KavuWindowTest<HighDpi>;

TEST_F(HighDpiTest, TwipsBecomeTenthsOfAPixel) {
  needTheWindowAsStarted();
  const std::string dpi = kavu().askOk("dpi").at(1);
  if (dpi != "144") GTEST_SKIP() << "this Wine keeps " << dpi << " dpi";
  struct Case {
    int id;
    Rect rect;
  } cases[] = {
      {kCombo1, {156, 24, 278, 56}},   {kText1, {156, 84, 386, 113}},
      {kCombo2, {288, 24, 398, 56}},   {kCommand1, {11, 108, 109, 146}},
      {kCheck1, {156, 120, 290, 146}}, {kCheck2, {312, 120, 374, 146}},
      {kLabel3, {29, 24, 91, 74}},     {kShape1, {29, 24, 91, 74}},
  };
  for (const auto& [id, rect] : cases) EXPECT_EQ(kavu().control(id).rect, rect) << id;
  EXPECT_EQ(kavu().window().client.width(), 119) << "1185 twips";
  EXPECT_EQ(kavu().window().client.height(), 161) << "1605 twips";
  kavu().screenshot("collapsed-144dpi");
}

}  // namespace
}  // namespace kavu::winetest
