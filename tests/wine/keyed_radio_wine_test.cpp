// A keyed radio under Wine, as users and other programs change things while it transmits: the
// receive always reaches the radio that was keyed, at the line speed it was keyed at, on the port
// it was keyed on. The radios at the far end of each line keep a transmit state per address and
// hear only frames at their own speed (LineWatcher).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/station_status.h"
#include "wine/eventually.h"
#include "wine/line_watcher.h"
#include "wine/program_session.h"

namespace kavu::winetest {
namespace {

using namespace std::chrono_literals;

constexpr int kPortA = 2;  // where kavu starts
constexpr int kPortB = 3;  // the next entry of the port list

class KeyedRadioTest : public ProgramTest {
 protected:
  // kavu on COM2 at 9600 baud, radio 04 keyed by the host.
  void startKeyed() {
    a_ = std::make_unique<PtyRadio>(kPortA);
    b_ = std::make_unique<PtyRadio>(kPortB);
    lineA_ = std::make_unique<LineWatcher>(*a_, B9600);
    lineB_ = std::make_unique<LineWatcher>(*b_, B9600);
    store("Icom", "code", "4");
    store("Com", "Settings", "9600,n,8,1");
    start(*a_);
    EXPECT_EQ(host("send", 0, 1), "ok 0");
    ASSERT_TRUE(eventually([&] { return lineA_->transmitting(0x04) == true; }, 10s))
        << lineA_->radios();
  }
  void TearDown() override {
    ProgramTest::TearDown();  // kavu first: it may still write
    lineA_.reset();
    lineB_.reset();
    a_.reset();
    b_.reset();
  }

 public:
  using ProgramTest::store;
  // Each user act the way a user does it, with the keyboard where it chooses.
  void chooseNextModel() {
    click(product::kCommand1);  // More>>
    click(product::kCombo2);
    xdotool({"key", "Down"});  // a closed list chooses at once: IC-735 (04h) -> IC-275 (10h)
    ASSERT_TRUE(eventually([&] { return stored("Icom", "code") == "ok 16"; }, 10s))
        << stored("Icom", "code");
  }
  void typeModelName() {
    click(product::kCommand1);
    click(product::kCombo2);
    xdotool({"key", "--delay", "20", "End", "shift+Home", "BackSpace"});
    xdotool({"type", "--delay", "20", "IC-7300"});
    ASSERT_TRUE(eventually([&] { return stored("Icom", "code") == "ok IC-7300"; }, 10s));
  }
  void chooseNextPort() {
    click(product::kCommand1);
    click(product::kCombo1);
    xdotool({"key", "--delay", "50", "Escape", "Down"});
    ASSERT_TRUE(eventually(
        [&] { return stored("Com", "ComPort") == "ok " + std::to_string(kPortB); }, 10s));
  }
  void typeSpeed(const std::string& settings) {
    click(product::kCommand1);
    click(product::kText1);
    xdotool({"key", "--delay", "20", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "20", settings});
    xdotool({"key", "Tab"});
    ASSERT_TRUE(eventually([&] { return stored("Com", "Settings") == "ok " + settings; }, 10s));
  }

 protected:
  // Every frame on COM2 went out at 9600 baud; nothing was keyed on COM3.
  void expectNoRadioLeftOnTheAir() {
    EXPECT_TRUE(eventually([&] { return lineA_->transmitting(0x04) == false; }, 15s))
        << "COM2: " << lineA_->radios();
    EXPECT_NE(lineB_->transmitting(0x04), true) << "COM3: " << lineB_->radios();
    EXPECT_NE(lineA_->transmitting(0x10), true) << "COM2: " << lineA_->radios();
  }

  std::unique_ptr<PtyRadio> a_, b_;
  std::unique_ptr<LineWatcher> lineA_, lineB_;
};

struct ChangeCase {
  const char* name;
  bool unplugFirst;  // the device goes away and the host's receive cannot go out
  std::function<void(KeyedRadioTest&)> change;
  bool hostReceiveAfter;  // the host asks for receive after the change
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << c.name;
}

class ChangeWhileKeyed : public KeyedRadioTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeWhileKeyed, LeavesNoRadioOnTheAir) {
  const ChangeCase& c = GetParam();
  startKeyed();
  if (c.unplugFirst) {
    lineA_->unplug();
    EXPECT_EQ(host("send", 0, 0), "ok 0");
  }
  c.change(*this);
  if (c.hostReceiveAfter) {
    EXPECT_EQ(host("send", 0, 0), "ok 0");
  }
  if (c.unplugFirst) lineA_->replug();
  expectNoRadioLeftOnTheAir();
  EXPECT_EQ(ask("msgbox 300"), "none");
}

const ChangeCase kChanges[] = {
    {"ModelChosen", false, [](KeyedRadioTest& t) { t.chooseNextModel(); }, false},
    {"ModelChosenThenReceive", false, [](KeyedRadioTest& t) { t.chooseNextModel(); }, true},
    {"ModelNameTyped", false, [](KeyedRadioTest& t) { t.typeModelName(); }, false},
    {"StoreRewrittenByAnotherProgram", false,
     [](KeyedRadioTest& t) { t.store("Icom", "code", "16"); }, true},
    {"PortChosen", false, [](KeyedRadioTest& t) { t.chooseNextPort(); }, true},
    {"SpeedTyped", false, [](KeyedRadioTest& t) { t.typeSpeed("19200,n,8,1"); }, true},
    {"UnpluggedThenModelChosen", true, [](KeyedRadioTest& t) { t.chooseNextModel(); }, false},
    {"UnpluggedThenPortChosen", true, [](KeyedRadioTest& t) { t.chooseNextPort(); }, false},
    {"UnpluggedThenSpeedTyped", true, [](KeyedRadioTest& t) { t.typeSpeed("19200,n,8,1"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ChangeWhileKeyed, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's exit while the unkey cannot go out: kavu stays, keeps trying, tells the operator in
// a notice that holds up nothing, and goes once the unkey is out.
TEST_F(KeyedRadioTest, ExitWithAnUnkeyOwedWaitsSaysSoAndUnkeysWhenTheDeviceReturns) {
  startKeyed();
  lineA_->unplug();
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  const auto asked = std::chrono::steady_clock::now();
  (void)host("send", 1, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "the host is not held";
  const std::string notice = ask("msgbox 15000");
  EXPECT_NE(notice.find("the radio at address 04h on COM2"), std::string::npos) << notice;
  EXPECT_NE(notice.find("may still be transmitting"), std::string::npos) << notice;
  EXPECT_EQ(host("send", 0, 0), "ok 0") << "kavu still answers the host";
  lineA_->replug();
  expectNoRadioLeftOnTheAir();
  EXPECT_EQ(ask("window-gone 15000"), "ok");
}

TEST_F(KeyedRadioTest, CloseWithAnUnkeyOwedEndsWhenTheOperatorGivesUp) {
  startKeyed();
  lineA_->unplug();
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  xdotool({"key", "alt+F4"});
  EXPECT_NE(ask("msgbox 15000").find("may still be transmitting"), std::string::npos);
  EXPECT_EQ(ask("window-gone 1000"), "still") << "the window stays while the notice is up";
  (void)ask("dismiss");
  EXPECT_EQ(ask("window-gone 15000"), "ok");
}

// NG to the receive command: the radio may still transmit. kavu says so and sends the receive
// again, a few times.
TEST_F(KeyedRadioTest, ARefusedReceiveIsTriedAgainAFewTimes) {
  startKeyed();
  const Bytes ngFrom4 = {0xFE, 0xFE, 0xE0, 0x04, 0xFA, 0xFD};
  auto receives = [&] {
    int count = 0;
    for (const auto& frame : lineA_->frames()) {
      if (frame.bytes.size() == 8 && frame.bytes[6] == 0) ++count;
    }
    return count;
  };
  EXPECT_EQ(host("send", 0, 0), "ok 0");
  for (int sent = 1; sent <= 4; ++sent) {
    ASSERT_TRUE(eventually([&] { return receives() == sent; }, 10s)) << receives();
    lineA_->answer(ngFrom4);
  }
  // The last NG makes the radio count as keyed again: red, and the NG shown.
  std::optional<StationStatus> state;
  EXPECT_TRUE(eventually(
      [&] {
        return (state = stationState()) && state->answer == RadioAnswer::Refused &&
               state->indicatorTransmit;
      },
      10s))
      << "the radio may still be on the air";
  std::this_thread::sleep_for(2500ms);  // a settling period in which nothing more may come
  EXPECT_EQ(receives(), 4) << "three tries more, no more";
}

// The radio refuses the unkey that kavu sends as it closes: kavu stays and sends it again, and
// goes once the radio has had it. The radio answers nothing after its NG, as a one-way interface
// never does: kavu waits only the answer's time, and tells nobody of the silence.
enum class CloseWay { HostExit, EndOfSession };

void PrintTo(CloseWay way, std::ostream* out) {
  *out << (way == CloseWay::HostExit ? "host's exit" : "end of session");
}

class RefusedUnkeyAtClose : public KeyedRadioTest,
                            public ::testing::WithParamInterface<CloseWay> {};

TEST_P(RefusedUnkeyAtClose, IsSentAgainBeforeKavuGoes) {
  startKeyed();
  auto receives = [&] {
    int count = 0;
    for (const auto& frame : lineA_->frames()) {
      if (frame.bytes.size() == 8 && frame.bytes[6] == 0) ++count;
    }
    return count;
  };
  lineA_->refuseReceives(0x04, 1);
  if (GetParam() == CloseWay::HostExit) {
    const auto asked = std::chrono::steady_clock::now();
    (void)host("send", 1, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "the host is not held";
  } else {
    EXPECT_EQ(ask("end-session"), "ok");
  }
  EXPECT_TRUE(eventually([&] { return receives() == 2; }, 10s)) << receives();
  EXPECT_TRUE(eventually([&] { return lineA_->transmitting(0x04) == false; }, 10s))
      << lineA_->radios();
  EXPECT_EQ(ask("window-gone 15000"), "ok");
  EXPECT_EQ(receives(), 2) << "one refusal, one try more";
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedUnkeyAtClose,
                         ::testing::Values(CloseWay::HostExit, CloseWay::EndOfSession),
                         [](const auto& info) {
                           return info.param == CloseWay::HostExit ? std::string("HostExit")
                                                                   : std::string("EndOfSession");
                         });

}  // namespace
}  // namespace kavu::winetest
