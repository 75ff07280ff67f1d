// A keyed radio is a target: the COM port, the line settings and the address the transmit command
// went out with. Whatever changes while it is keyed, its receive goes there.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/form_rig.h"

namespace kavu {

// "COM5 9600 04 transmit": a wish as a failure message shows it.
void PrintTo(const TransmitWish& wish, std::ostream* out) {
  const auto& route = std::get<SerialRoute>(wish.target.route);
  *out << portName(route) << ' ' << route.settings.baudRate << ' '
       << static_cast<int>(wish.target.radio) << (wish.transmit ? " transmit" : " receive");
}

namespace {

using test::Entries;
using test::FakeSerialPort;
using test::FormRig;
using Wire = std::vector<std::string>;

const std::string kTransmit04 = "COM5 9600,n,8,1 FE FE 04 E0 1C 00 01 FD";
const std::string kReceive04 = "COM5 9600,n,8,1 FE FE 04 E0 1C 00 00 FD";

// kavu on COM5 at 9600 baud, radio 04, keyed by the host.
struct KeyedRig : FormRig {
  KeyedRig()
      : FormRig(Entries{{"icom/code", "4"}, {"com/comport", "5"}, {"com/settings", "9600,n,8,1"}}) {
    port.presentPorts = {5, 6};
    form.usePresentPorts([] { return std::vector<int>{5, 6}; });
    load();
    form.ptt(0, 1);
  }
  void deviceGone(std::int16_t number) { std::erase(port.presentPorts, number); }
  void deviceBack(std::int16_t number) { port.presentPorts.push_back(number); }
  int modelIndex(std::string_view name) const {
    const auto& items = form.Combo2.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].text == name) return static_cast<int>(i);
    }
    return -1;
  }
};

struct ChangeCase {
  const char* name;
  std::function<void(KeyedRig&)> change;
  std::function<void(KeyedRig&)> unkey;  // after the change
  Wire wire;                             // every frame, where it went
};

void hostReceive(KeyedRig& rig) {
  rig.form.ptt(0, 0);
}
void click(KeyedRig& rig) {
  rig.form.Label3.userClicked();
}
// The unkey goes out; the window then waits for the radio's answer, which here is OK.
void close(KeyedRig& rig) {
  EXPECT_FALSE(rig.form.Form_Closing());
  rig.form.radioAnswered(0x04, false, RadioAnswer::Accepted);
  EXPECT_TRUE(rig.form.Form_Closing());
}

TEST(ChangedWhileKeyed, TheReceiveGoesToTheKeyedRadioFirstAndTheChangeAppliesAfter) {
  const ChangeCase cases[] = {
      {"another model chosen (IC-275, 10h): a later receive goes to it",
       [](KeyedRig& r) { r.form.Combo2.userChose(r.modelIndex("IC-275")); },
       hostReceive,
       {kTransmit04, kReceive04, "COM5 9600,n,8,1 FE FE 10 E0 1C 00 00 FD"}},
      {"an address typed into the selector",
       [](KeyedRig& r) { r.form.Combo2.userTyped("1"); },
       [](KeyedRig&) {},
       {kTransmit04, kReceive04}},
      {"the same address typed again keeps the radio keyed",
       [](KeyedRig& r) { r.form.Combo2.userTyped("4"); },
       click,
       {kTransmit04, kReceive04}},
      {"the store rewritten by another program",
       [](KeyedRig& r) { ASSERT_TRUE(r.store.write("Icom", "code", "16")); },
       hostReceive,
       {kTransmit04, kReceive04}},
      {"the store rewritten, then closing",
       [](KeyedRig& r) { ASSERT_TRUE(r.store.write("Icom", "code", "16")); },
       close,
       {kTransmit04, kReceive04}},
      {"another COM port chosen",
       [](KeyedRig& r) { r.form.Combo1.userChose(5); },
       [](KeyedRig&) {},
       {kTransmit04, kReceive04}},
      {"another COM port chosen, then a click keys the radio there",
       [](KeyedRig& r) { r.form.Combo1.userChose(5); },
       [](KeyedRig& r) {
         click(r);
         click(r);
       },
       {kTransmit04, kReceive04, "COM6 9600,n,8,1 FE FE 04 E0 1C 00 01 FD",
        "COM6 9600,n,8,1 FE FE 04 E0 1C 00 00 FD"}},
      {"another speed typed",
       [](KeyedRig& r) { r.form.Text1.userEdited("19200,n,8,1"); },
       hostReceive,
       {kTransmit04, kReceive04, "COM5 19200,n,8,1 FE FE 04 E0 1C 00 00 FD"}},
      {"the same speed typed otherwise keeps the radio keyed",
       [](KeyedRig& r) { r.form.Text1.userEdited("9600,N,8,1"); },
       hostReceive,
       {kTransmit04, "COM5 9600,N,8,1 FE FE 04 E0 1C 00 00 FD"}},
      {"a half-typed speed changes nothing",
       [](KeyedRig& r) { r.form.Text1.userEdited("9600,n,8,"); },
       hostReceive,
       {kTransmit04, kReceive04}},
      {"leaving the field with the stored speed changes nothing",
       [](KeyedRig& r) { r.form.Text1.userLeft(); },
       hostReceive,
       {kTransmit04, kReceive04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedRig rig;
    c.change(rig);
    c.unkey(rig);
    EXPECT_EQ(rig.wire, c.wire);
    EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
    EXPECT_TRUE(rig.form.keyedRadios().empty());
  }
}

// The device went away while keyed and the receive could not go out; the user then changes the
// port, the speed or the radio. The owed receive still goes to the keyed radio, as it was keyed,
// once its device is back.
TEST(ChangedWhileKeyed, AnOwedReceiveStaysWithTheKeyedRadio) {
  const ChangeCase cases[] = {
      {"another COM port: an errand port of its own",
       [](KeyedRig& r) { r.form.Combo1.userChose(5); },
       {},
       {kTransmit04, kReceive04}},
      {"another speed: the port goes back to it for the frame",
       [](KeyedRig& r) { r.form.Text1.userEdited("19200,n,8,1"); },
       {},
       {kTransmit04, kReceive04}},
      {"another radio chosen",
       [](KeyedRig& r) { r.form.Combo2.userChose(r.modelIndex("IC-275")); },
       {},
       {kTransmit04, kReceive04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedRig rig;
    rig.deviceGone(5);
    rig.form.ptt(0, 0);
    EXPECT_TRUE(rig.form.receiveOwed());
    c.change(rig);
    rig.form.ptt(0, 0);  // the host asks again: still owed
    rig.form.retryOwedReceive();
    EXPECT_TRUE(rig.form.receiveOwed());
    EXPECT_EQ(rig.form.Shape1.fillColour(), kTransmitRed);
    rig.deviceBack(5);
    rig.form.retryOwedReceive();
    EXPECT_FALSE(rig.form.receiveOwed());
    EXPECT_EQ(rig.wire, c.wire);
    EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
  }
}

TEST(ChangedWhileKeyed, ThePortIsBackOnTheUsersChoiceAfterAnErrand) {
  KeyedRig rig;
  rig.port.failing = {FakeSerialPort::Op::Output};  // the line takes nothing for a while
  rig.form.ptt(0, 0);
  rig.form.Text1.userEdited("19200,n,8,1");
  rig.port.failing.clear();
  rig.form.retryOwedReceive();
  EXPECT_EQ(rig.wire, (Wire{kTransmit04, kReceive04}));
  EXPECT_EQ(rig.port.number, 5);
  EXPECT_EQ(rig.port.settingsText, "19200,n,8,1");
  EXPECT_TRUE(rig.port.open);
  rig.form.ptt(0, 1);  // the next radio keyed is keyed where the user's choice leads
  EXPECT_EQ(rig.wire.back(), "COM5 19200,n,8,1 FE FE 04 E0 1C 00 01 FD");
}

// The port is handed each of its own frames with the wish it carries (the watch on it learns what
// was sent from that, not from the bytes), also while an errand retunes it; an errand port of its
// own writes its one frame as bytes. The errands carry a receive the port failed (owed) to the
// route the user has left since.
TEST(ChangedWhileKeyed, ThePortIsToldTheWishOfEveryFrameItWrites) {
  const TransmitTarget radio04{SerialRoute{5, LineSettings{}}, 4, 0xE0};
  const TransmitWish transmit04{radio04, true};
  const TransmitWish receive04{radio04, false};
  // The receive fails twice on the port (the request, and once more before the change), then goes
  // out once the line takes it again.
  const auto owedThen = [](std::function<void(KeyedRig&)> change) {
    return [change](KeyedRig& r) {
      r.port.failing = {FakeSerialPort::Op::Output};
      r.form.ptt(0, 0);
      change(r);
      r.port.failing.clear();
      r.form.retryOwedReceive();
    };
  };
  const struct {
    const char* name;
    std::function<void(KeyedRig&)> unkey;
    std::vector<TransmitWish> told;
  } cases[] = {
      {"on the port's own route", hostReceive, {transmit04, receive04}},
      {"another speed: the port itself is retuned for the owed receive",
       owedThen([](KeyedRig& r) { r.form.Text1.userEdited("19200,n,8,1"); }),
       {transmit04, receive04, receive04, receive04}},
      {"another COM port: an errand port of its own carries the owed receive",
       owedThen([](KeyedRig& r) { r.form.Combo1.userChose(5); }),
       {transmit04, receive04, receive04}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedRig rig;
    c.unkey(rig);
    EXPECT_EQ(rig.port.commands, c.told);
    EXPECT_EQ(rig.wire, (Wire{kTransmit04, kReceive04}));
    EXPECT_FALSE(rig.form.receiveOwed());
  }
}

// A radio keyed on a port the user has left while another is keyed on the new one: both are
// unkeyed, each where it was keyed.
TEST(ChangedWhileKeyed, TwoKeyedRadiosAreEachUnkeyedWhereTheyWereKeyed) {
  KeyedRig rig;
  rig.deviceGone(5);
  rig.form.ptt(0, 0);
  rig.form.Combo1.userChose(5);  // COM6
  rig.form.ptt(0, 1);            // keys the radio on COM6; COM5's is still owed its receive
  EXPECT_EQ(rig.form.keyedRadios().size(), 2u);
  rig.deviceBack(5);
  rig.form.ptt(0, 0);
  EXPECT_EQ(rig.wire, (Wire{kTransmit04, "COM6 9600,n,8,1 FE FE 04 E0 1C 00 01 FD", kReceive04,
                            "COM6 9600,n,8,1 FE FE 04 E0 1C 00 00 FD"}));
  EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
  EXPECT_GE(rig.errandPortsMade, 1);
}

}  // namespace
}  // namespace kavu
