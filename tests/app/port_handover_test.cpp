#include "app/port_handover.h"

#include <gtest/gtest.h>

#include "fakes/form_rig.h"
#include "transmit/indicator.h"

namespace kavu {
namespace {

using test::Entries;
using test::FormRig;

struct FakeAsker : AskerWatch {
  std::uint32_t allowed = 42;  // the one process that may ask
  std::uint32_t watched = 0;
  bool alive = true;
  bool watch(std::uint32_t processId) override {
    if (processId != allowed) return false;
    watched = processId;
    return true;
  }
  bool running() override { return watched != 0 && alive; }
  void stop() override { watched = 0; }
};

constexpr std::uint32_t kDone = 0x5000'0000;

// kavu loaded on COM1 at 9600 for the IC-7300, its port open.
struct HandoverRig : FormRig {
  FakeAsker asker;
  int changes = 0;
  PortHandover handover{form, asker, [] { return kDone; }};
  HandoverRig() : FormRig(Entries{{"icom/code", "148"}}) {
    load();
    handover.onStandingAsideChange = [this] { ++changes; };
  }
  void keyed() {
    form.ptt(0, 1);
    port.writes.clear();
  }
  // What kavu-probe stores for the radio it found.
  void probeStores() {
    (void)store.write("Com", "ComPort", "3");
    (void)store.write("Com", "Settings", "19200,n,8,1");
    (void)store.write("Icom", "code", "164");
  }
};

const std::vector<std::uint8_t> kReceiveTo94{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};

TEST(PortHandover, StepsAsideReleasingAKeyedRadioFirst) {
  HandoverRig rig;
  rig.keyed();
  EXPECT_EQ(rig.handover.answer(kPortStepAside, 42), kDone);
  EXPECT_EQ(rig.port.writes, std::vector<std::vector<std::uint8_t>>{kReceiveTo94});
  EXPECT_EQ(rig.form.Shape1.fillColour(), kReceiveGreen);
  EXPECT_FALSE(rig.port.open);
  EXPECT_TRUE(rig.handover.standingAside());
  EXPECT_EQ(rig.changes, 1);
  // Asked again by the same program: nothing more happens.
  EXPECT_EQ(rig.handover.answer(kPortStepAside, 42), kDone);
  EXPECT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.changes, 1);
  // Back on its port, kavu keys again: letting go of the port is no close.
  ASSERT_EQ(rig.handover.answer(kPortTakeBack, 42), kDone);
  rig.form.ptt(0, 1);
  EXPECT_EQ(rig.port.writes.size(), 2u);
}

TEST(PortHandover, TakesBackOnWhatWasStoredAndShowsIt) {
  HandoverRig rig;
  ASSERT_EQ(rig.handover.answer(kPortStepAside, 42), kDone);
  rig.probeStores();
  EXPECT_EQ(rig.handover.answer(kPortTakeBack, 42), kDone);
  EXPECT_TRUE(rig.port.open);
  EXPECT_EQ(rig.port.number, 3);
  EXPECT_EQ(rig.port.settingsText, "19200,n,8,1");
  EXPECT_EQ(rig.form.Combo1.listIndex(), 2);
  EXPECT_EQ(rig.form.Text1.text(), "19200,n,8,1");
  EXPECT_EQ(rig.form.Combo2.text(), "164");  // a current radio: no entry of the built-in list
  EXPECT_EQ(rig.stored("com/comport"), "3");
  EXPECT_EQ(rig.stored("com/settings"), "19200,n,8,1");
  EXPECT_TRUE(rig.window.messages.empty());
  EXPECT_FALSE(rig.handover.standingAside());
  EXPECT_EQ(rig.changes, 2);
  // The next frame goes to the new radio on the new port.
  rig.form.ptt(0, 1);
  ASSERT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.port.writes.back()[2], 0xA4);
}

TEST(PortHandover, RefusesWhatItShouldNotDo) {
  struct Case {
    const char* name;
    std::uint64_t wParam;
    std::uint64_t lParam;
  };
  const Case cases[] = {
      {"another question", 3, 42},
      {"no process", kPortStepAside, 0},
      {"a process kavu may not trust", kPortStepAside, 7},
      {"a process id wider than 32 bits", kPortStepAside, 42 + (1ull << 32)},
      {"take back when kavu has not stepped aside", kPortTakeBack, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandoverRig rig;
    rig.port.log.clear();
    EXPECT_EQ(rig.handover.answer(c.wParam, c.lParam), 0u);
    EXPECT_TRUE(rig.port.open);
    EXPECT_TRUE(rig.port.log.empty());
    EXPECT_FALSE(rig.handover.standingAside());
  }
}

TEST(PortHandover, OnlyTheAskerEndsItOrItsEnd) {
  HandoverRig rig;
  rig.asker.allowed = 42;
  ASSERT_EQ(rig.handover.answer(kPortStepAside, 42), kDone);
  // Someone else may neither take the port back nor ask too while the asker runs.
  EXPECT_EQ(rig.handover.answer(kPortTakeBack, 43), 0u);
  rig.asker.allowed = 43;
  EXPECT_EQ(rig.handover.answer(kPortStepAside, 43), 0u);
  rig.handover.checkAsker();
  EXPECT_FALSE(rig.port.open);
  // The asker ends without a word: kavu takes its port back by itself.
  rig.asker.alive = false;
  rig.handover.checkAsker();
  EXPECT_TRUE(rig.port.open);
  EXPECT_FALSE(rig.handover.standingAside());
  EXPECT_EQ(rig.asker.watched, 0u);
}

TEST(PortHandover, AnExchangedAddressStaysExchanged) {
  FormRig rig(Entries{{"icom/code", "148"}});
  rig.load("*");
  FakeAsker asker;
  PortHandover handover{rig.form, asker, [] { return kDone; }};
  ASSERT_EQ(handover.answer(kPortStepAside, 42), kDone);
  ASSERT_EQ(handover.answer(kPortTakeBack, 42), kDone);
  EXPECT_EQ(rig.form.radioAddress(), 0xE0);
  EXPECT_EQ(rig.form.controllerAddress(), 148);
}

}  // namespace
}  // namespace kavu
