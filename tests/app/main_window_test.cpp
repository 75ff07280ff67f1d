#include <gtest/gtest.h>

#include <array>
#include <set>
#include <variant>
#include <vector>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FakeSerialPort;
using test::FormRig;
using Bytes = std::vector<std::uint8_t>;

const Bytes kTransmit4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kReceive4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD};

struct LoadedRig : FormRig {
  explicit LoadedRig(const Entries& stored = {}) : FormRig(stored) { load(); }
};

int modelIndex(const Form1& form, std::string_view name) {
  const auto& items = form.Combo2.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].text == name) return static_cast<int>(i);
  }
  return -1;
}

// The options panel's controls as the layout table marks them, and the others.
std::vector<const Control*> controlsWhere(Form1& form, bool option) {
  std::vector<const Control*> found;
  for (const AnyControl& any : form.controls()) {
    const Control& control = controlOf(any);
    if (control.spec().option == option) found.push_back(&control);
  }
  return found;
}
std::vector<const Control*> optionControls(Form1& form) {
  return controlsWhere(form, true);
}

bool takesInput(layout::ControlKind kind) {
  return kind != layout::ControlKind::Label && kind != layout::ControlKind::Shape;
}

// The model type that shows a control of this kind.
bool modelFits(layout::ControlKind kind, const AnyControl& control) {
  switch (kind) {
    case layout::ControlKind::Label:
      return std::holds_alternative<Label*>(control);
    case layout::ControlKind::ListCombo:
    case layout::ControlKind::EditCombo:
      return std::holds_alternative<ComboBox*>(control);
    case layout::ControlKind::TextField:
      return std::holds_alternative<TextField*>(control);
    case layout::ControlKind::Button:
      return std::holds_alternative<Button*>(control);
    case layout::ControlKind::CheckBox:
      return std::holds_alternative<CheckBox*>(control);
    case layout::ControlKind::Shape:
      return std::holds_alternative<Shape*>(control);
    case layout::ControlKind::ClickTarget:
      return std::holds_alternative<ClickTarget*>(control);
  }
  return false;
}

// The view creates the real controls from this table and the options panel is set in its order:
// every entry of the layout once, in the layout's order, each with a model of its kind made from
// that entry.
TEST(ControlTable, HoldsEachControlOfTheLayoutOnceWithAModelOfItsKind) {
  FormRig rig;
  std::set<layout::ControlId> seen;
  std::vector<layout::ControlId> order;
  for (const AnyControl& any : rig.form.controls()) {
    const Control& control = controlOf(any);
    EXPECT_TRUE(seen.insert(control.id()).second) << static_cast<int>(control.id()) << " twice";
    EXPECT_EQ(&control.spec(), &layout::controlSpec(control.id()));
    EXPECT_TRUE(modelFits(control.spec().kind, any)) << static_cast<int>(control.id());
    order.push_back(control.id());
  }
  std::vector<layout::ControlId> layoutOrder;
  for (const auto& spec : layout::kControls) {
    EXPECT_EQ(seen.count(spec.id), 1u) << static_cast<int>(spec.id) << " missing";
    layoutOrder.push_back(spec.id);
  }
  EXPECT_EQ(order, layoutOrder);
}

TEST(RadioSelector, ListsTheModelsInTheirOwnOrder) {
  FormRig rig;
  const auto& items = rig.form.Combo2.items();
  ASSERT_EQ(items.size(), 17u);
  EXPECT_EQ(items[6].text, "IC-1275");
  EXPECT_EQ(items[7].text, "IC-471");
  EXPECT_EQ(items[7].data, 34);
  EXPECT_EQ(items[8].data, 28);
  ASSERT_EQ(rig.form.Combo1.items().size(), 6u);  // COM1 to COM4, then the rig servers
  EXPECT_EQ(rig.form.Combo1.items()[3].text, "COM4");
  EXPECT_EQ(rig.form.Combo1.items()[4].text, "rigctld");
  EXPECT_EQ(rig.form.Combo1.items()[5].text, "flrig");
}

TEST(RadioSelector, ChoosingAModelStoresItsAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"IC-735", "4"}, {"Universal", "0"}, {"IC-471", "34"}, {"IC-726", "48"}, {"IC-970", "46"}};
  LoadedRig rig;
  for (const auto& [model, stored] : cases) {
    rig.form.Combo2.userChose(modelIndex(rig.form, model));
    EXPECT_EQ(rig.stored("icom/code"), stored) << model;
  }
}

TEST(RadioSelector, TypingStoresTheWholeTextAtEachKeystroke) {
  LoadedRig rig;
  rig.form.Combo2.userTyped("4");
  EXPECT_EQ(rig.stored("icom/code"), "4");
  rig.form.Combo2.userTyped("44");
  EXPECT_EQ(rig.stored("icom/code"), "44");
  rig.form.Combo2.userTyped("");
  EXPECT_EQ(rig.stored("icom/code"), "");
  rig.form.Combo2.userTyped("IC-735");
  EXPECT_EQ(rig.stored("icom/code"), "IC-735") << "a typed model name is text, not its address";
  EXPECT_EQ(rig.form.Combo2.listIndex(), -1);
  rig.form.Combo2.userChose(modelIndex(rig.form, "IC-735"));
  EXPECT_EQ(rig.stored("icom/code"), "4");
}

TEST(RadioSelector, NextFrameUsesTheNewChoice) {
  LoadedRig rig;
  rig.form.Combo2.userTyped("0x94");
  rig.form.ptt(0, 1);
  ASSERT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.port.writes[0][2], 0x94);
}

TEST(ManualToggle, AsksForTheOppositeOfTheColourShown) {
  struct Case {
    Colour before;
    Bytes frame;
    Colour after;
  };
  const Case cases[] = {
      {kTransmitRed, kReceive4, kReceiveGreen},   {kReceiveGreen, kTransmit4, kTransmitRed},
      {rgb(254, 0, 0), kTransmit4, kTransmitRed}, {rgb(255, 0, 1), kTransmit4, kTransmitRed},
      {rgb(0, 0, 0), kTransmit4, kTransmitRed},
  };
  for (const auto& c : cases) {
    LoadedRig rig(Entries{{"icom/code", "4"}});
    rig.form.Shape1.setFillColour(c.before);
    rig.form.Label3.userClicked();
    EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{c.frame})) << std::hex << c.before;
    EXPECT_EQ(rig.form.Shape1.fillColour(), c.after) << std::hex << c.before;
  }
}

TEST(ManualToggle, FollowsHostRequestsAndFailedCallsLeaveTheState) {
  LoadedRig rig(Entries{{"icom/code", "4"}});
  rig.form.Label3.userClicked();  // first click after start-up keys
  rig.form.Label3.userClicked();
  rig.form.ptt(0, 1);             // the host keys
  rig.form.Label3.userClicked();  // a click unkeys
  EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit4, kReceive4, kTransmit4, kReceive4}));

  rig.port.open = false;
  rig.form.Label3.userClicked();  // fails: still green
  EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
  rig.port.open = true;
  rig.form.Label3.userClicked();  // so the next click asks for transmit again
  EXPECT_EQ(rig.port.writes.back(), kTransmit4);
}

TEST(OptionsPanel, MoreAndLessSwitchCaptionWidthAndControls) {
  LoadedRig rig;
  Form1& form = rig.form;
  const float frame = 90.0f;
  // Until the first click the controls keep their enabled states from creation.
  EXPECT_FALSE(form.Combo1.enabled());
  EXPECT_FALSE(form.Text1.enabled());
  EXPECT_FALSE(form.Check1.enabled());
  EXPECT_TRUE(form.Check2.enabled());
  EXPECT_TRUE(form.Combo2.enabled());

  form.Command1.userClicked();
  EXPECT_EQ(form.Command1.caption(), "&Less<<");
  for (const Control* c : optionControls(form)) {
    EXPECT_TRUE(c->enabled()) << static_cast<int>(c->id());
  }
  form.Command1.userClicked();
  EXPECT_EQ(form.Command1.caption(), "&More>>");
  for (const Control* c : optionControls(form)) {
    EXPECT_FALSE(c->enabled()) << static_cast<int>(c->id());
  }
  const float collapsed = 2 * 105 + 975 + frame;
  const float expanded = 1560 + 2295 + 2 * frame;
  EXPECT_EQ(rig.window.widths, (std::vector<float>{collapsed, expanded, collapsed}));
}

// The options panel is what the collapsed width cuts off: every control there that takes input is
// one of the controls More and Less set, and no other is.
TEST(OptionsPanel, TheOptionsAreTheInputControlsBeyondTheCollapsedWidth) {
  LoadedRig rig;
  const auto& button = rig.form.Command1.rect();
  const int collapsedClientWidth = 2 * button.left + button.width;
  for (const AnyControl& any : rig.form.controls()) {
    const Control& control = controlOf(any);
    const bool beyond = control.rect().left >= collapsedClientWidth;
    EXPECT_EQ(control.spec().option, beyond && takesInput(control.spec().kind))
        << static_cast<int>(control.id());
  }
  EXPECT_FALSE(optionControls(rig.form).empty());
}

TEST(OptionsPanel, MoreAndLessLeaveTheOtherControlsAsTheyWere) {
  LoadedRig rig;
  const std::vector<const Control*> others = controlsWhere(rig.form, false);
  std::vector<bool> before;
  for (const Control* c : others) before.push_back(c->enabled());
  for (int click = 0; click < 2; ++click) {
    rig.form.Command1.userClicked();
    for (std::size_t i = 0; i < others.size(); ++i) {
      EXPECT_EQ(others[i]->enabled(), before[i]) << static_cast<int>(others[i]->id());
    }
  }
}

TEST(OptionsPanel, RunMinimizedIsStoredAndActsOnlyAtTheNextStart) {
  LoadedRig rig;
  rig.form.Check1.userSetValue(1);
  EXPECT_EQ(rig.stored("win/min"), "1");
  EXPECT_FALSE(rig.window.minimized);
  rig.form.Check1.userSetValue(0);
  EXPECT_EQ(rig.stored("win/min"), "0");

  rig.form.Check1.userSetValue(1);
  FormRig next(rig.store.entries());
  next.load();
  EXPECT_TRUE(next.window.minimized);
}

TEST(OptionsPanel, TopIsStoredAndAppliedAtOnce) {
  struct Case {
    int value;
    const char* stored;
    InsertAfter insertAfter;
  };
  const Case cases[] = {{1, "1", InsertAfter::TopMost},
                        {0, "0", InsertAfter::NoTopMost},
                        {2, "2", InsertAfter::NoTopMost}};
  for (const auto& c : cases) {
    LoadedRig rig(Entries{{"win/top", c.value == 0 ? "1" : "0"}});
    rig.window.zOrders.clear();
    rig.form.Check2.userSetValue(c.value);
    EXPECT_EQ(rig.stored("win/top"), c.stored);
    EXPECT_EQ(rig.window.zOrders, (std::vector<InsertAfter>{c.insertAfter})) << c.value;
  }
}

TEST(ControlModel, CodeChangesFireOnlyWhenTheValueChanges) {
  LoadedRig rig;
  const auto entriesBefore = rig.store.entries();
  ASSERT_TRUE(rig.form.Check1.setValue(0));  // unchanged: no click
  ASSERT_TRUE(rig.form.Combo2.setListIndex(0));
  rig.form.Combo2.setText("Universal");
  EXPECT_EQ(rig.store.entries(), entriesBefore);
  EXPECT_FALSE(rig.form.Check1.setValue(3));
  EXPECT_FALSE(rig.form.Combo1.setListIndex(6));
  EXPECT_TRUE(rig.form.Combo1.setListIndex(-1));
  EXPECT_EQ(rig.form.Combo1.listIndex(), -1);
}

TEST(ControlModel, PushesCodeChangesToTheViewButNotUserChanges) {
  FormRig rig;
  int pushes = 0;
  rig.form.Text1.bindView([&] { ++pushes; });
  rig.form.Text1.setText("1200,n,8,1");
  EXPECT_EQ(pushes, 1);
  rig.form.Text1.userEdited("2400,n,8,1");
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(rig.form.Text1.text(), "2400,n,8,1");
}

TEST(Closing, UnkeysAKeyedTransmitterFirst) {
  {
    LoadedRig rig(Entries{{"icom/code", "4"}});
    EXPECT_TRUE(rig.form.Form_Closing());  // green: nothing written
    EXPECT_TRUE(rig.port.writes.empty());
  }
  LoadedRig rig(Entries{{"icom/code", "4"}});
  rig.form.ptt(0, 1);
  rig.form.ptt(1, 0);  // the host's exit: the window is asked to close, nothing sent yet
  EXPECT_EQ(rig.window.closeRequests, 1);
  EXPECT_EQ(rig.port.writes.size(), 1u);
  EXPECT_FALSE(rig.form.Form_Closing()) << "the window waits for the radio's answer";
  EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit4, kReceive4}));
}

// The window stays while the unkey cannot go out, tries again at every tick of the owed-receive
// timer, tells the operator after a few, and closes once the unkey is out or the operator gives up.
TEST(Closing, WaitsForAnUnkeyThatCannotBeSentAndSaysSo) {
  enum class End { DeviceBack, OperatorGivesUp };
  for (End end : {End::DeviceBack, End::OperatorGivesUp}) {
    SCOPED_TRACE(end == End::DeviceBack ? "device back" : "operator gives up");
    LoadedRig rig(Entries{{"icom/code", "4"}, {"com/comport", "5"}});
    rig.port.presentPorts = {5};
    ASSERT_TRUE(rig.port.setCommPort(5) && rig.port.setPortOpen(true));
    rig.form.ptt(0, 1);
    rig.port.failing = {FakeSerialPort::Op::Output};
    EXPECT_FALSE(rig.form.Form_Closing());
    EXPECT_TRUE(rig.form.receiveOwed());
    for (int tick = 1; tick < Form1::kCloseTriesBeforeNotice; ++tick) rig.form.retryOwedReceive();
    EXPECT_TRUE(rig.window.notices.empty());
    rig.form.retryOwedReceive();
    ASSERT_EQ(rig.window.notices.size(), 1u);
    EXPECT_NE(rig.window.notices[0].find("the radio at address 04h on COM5"), std::string::npos);
    EXPECT_NE(rig.window.notices[0].find("may still be transmitting"), std::string::npos);
    EXPECT_EQ(rig.window.closeRequests, 0);
    rig.form.ptt(0, 1);  // a transmit request while closing keys nothing
    if (end == End::DeviceBack) {
      rig.port.failing.clear();
      rig.form.retryOwedReceive();
      EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit4, kReceive4}));
      rig.form.radioAnswered(0x04, false, RadioAnswer::Accepted);
    } else {
      rig.form.noticeClosed();
      EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit4}));
    }
    EXPECT_EQ(rig.window.closeRequests, 1);
    EXPECT_TRUE(rig.form.Form_Closing());  // the close asked for goes through
    EXPECT_EQ(rig.window.noticesDismissed, end == End::DeviceBack ? 1 : 0);
  }
}

// The unkey sent at close (or just before it) holds the window until the radio answers, for as
// long as the answer may take at the line's speed: OK closes it; NG makes the unkey owed, tried at
// each tick of the owed-receive timer for as long as the close waits, with the notice after a few
// tries; no answer in that time (a one-way interface) closes it without a notice. No radio
// answers the broadcast address: nothing is awaited then.
TEST(Closing, WaitsForTheRadiosAnswerToTheUnkey) {
  enum class Step { Ok, Ng, Tick, TimeUp };
  struct Case {
    const char* name;
    const char* address;
    bool receiveFirst;  // the host asks for receive just before its exit
    std::vector<Step> steps;
    std::size_t receives;  // receive frames written in all
    bool closed;
    bool notice;
  };
  const Case cases[] = {
      {"OK", "4", false, {Step::Ok}, 1, true, false},
      {"NG then OK", "4", false, {Step::Ng, Step::Tick, Step::Ok}, 2, true, false},
      {"NG always",
       "4",
       false,
       {Step::Ng, Step::Tick, Step::Ng, Step::Tick, Step::Ng, Step::Tick, Step::Ng, Step::Tick},
       5,
       false,
       true},
      {"no answer", "4", false, {Step::TimeUp}, 1, true, false},
      {"NG to the receive asked just before the exit",
       "4",
       true,
       {Step::Ng, Step::Tick, Step::TimeUp},
       2,
       true,
       false},
      {"broadcast address", "0", false, {}, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRig rig(Entries{{"icom/code", c.address}});
    const std::uint8_t radio = c.address[0] == '4' ? 0x04 : 0x00;
    rig.form.ptt(0, 1);
    if (c.receiveFirst) rig.form.ptt(0, 0);
    rig.form.ptt(1, 0);  // the host's exit asks the window to close
    const bool atOnce = rig.form.Form_Closing();
    EXPECT_EQ(atOnce, radio == 0x00);
    if (!atOnce) {
      EXPECT_EQ(rig.window.answerWaits.front(), 323u) << "the answer's time at 9600 baud";
    }
    for (Step step : c.steps) {
      switch (step) {
        case Step::Ok:
          rig.form.radioAnswered(radio, false, RadioAnswer::Accepted);
          break;
        case Step::Ng:
          rig.form.radioAnswered(radio, false, RadioAnswer::Refused);
          break;
        case Step::Tick:
          rig.form.retryOwedReceive();
          break;
        case Step::TimeUp:
          rig.form.answerWaitOver();
          break;
      }
    }
    std::size_t receives = 0;
    for (const Bytes& frame : rig.port.writes) receives += frame[6] == 0 ? 1 : 0;
    EXPECT_EQ(receives, c.receives);
    EXPECT_EQ(atOnce || rig.window.closeRequests == 2, c.closed);
    if (c.closed && !atOnce) {
      EXPECT_TRUE(rig.form.Form_Closing());
    }
    EXPECT_EQ(rig.window.notices.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_NE(rig.window.notices[0].find("the radio at address 04h on COM1"), std::string::npos);
    }
  }
}

// Asking again to close holds the window no longer than the first asking; a window that cannot
// keep the time does not wait.
TEST(Closing, TheWaitForTheAnswerIsNeitherLengthenedNorKeptWithoutATimer) {
  {
    LoadedRig rig(Entries{{"icom/code", "4"}});
    rig.form.ptt(0, 1);
    EXPECT_FALSE(rig.form.Form_Closing());
    EXPECT_FALSE(rig.form.Form_Closing());  // Alt+F4 again
    EXPECT_EQ(rig.window.answerWaits.size(), 1u);
    rig.form.answerWaitOver();
    EXPECT_EQ(rig.window.closeRequests, 1);
  }
  LoadedRig rig(Entries{{"icom/code", "4"}});
  rig.window.answerWaitRefused = true;
  rig.form.ptt(0, 1);
  EXPECT_TRUE(rig.form.Form_Closing());
  EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit4, kReceive4}));
}

// A model name typed into the radio selector while the radio is keyed is stored as typed, and
// every way of unkeying still reaches the radio on the air.
TEST(KeyedRadio, EveryUnkeyReachesItAfterAModelNameWasTyped) {
  enum class Way { Click, HostRequest, Close };
  for (Way way : {Way::Click, Way::HostRequest, Way::Close}) {
    LoadedRig rig(Entries{{"icom/code", "4"}});
    rig.form.Label3.userClicked();
    rig.form.Combo2.userTyped("IC-7300");
    EXPECT_EQ(rig.stored("icom/code"), "IC-7300");
    switch (way) {
      case Way::Click:
        rig.form.Label3.userClicked();
        break;
      case Way::HostRequest:
        rig.form.ptt(0, 0);
        break;
      case Way::Close:
        EXPECT_FALSE(rig.form.Form_Closing()) << "the window waits for the radio's answer";
        break;
    }
    EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit4, kReceive4}));
    EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
  }
}

TEST(ReceivedData, IsDrainedThroughThePortsEvent) {
  LoadedRig rig;
  rig.port.received = {0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD};
  rig.port.event = kCommEventDataReceived;
  ASSERT_TRUE(rig.port.onComm);
  rig.port.onComm();
  EXPECT_TRUE(rig.port.received.empty());
}

}  // namespace
}  // namespace kavu
