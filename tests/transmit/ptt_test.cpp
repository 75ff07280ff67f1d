#include <gtest/gtest.h>

#include "fakes/fake_serial_port.h"
#include "fakes/fake_window.h"
#include "settings/memory_store.h"
#include "transmit/serial_link.h"
#include "transmit/transmit_control.h"

namespace kavu {
namespace {

using test::FakeCloseRequest;
using test::FakeIndicator;
using test::FakeSerialPort;
using Bytes = std::vector<std::uint8_t>;

constexpr Colour kBlue = rgb(0, 0, 255);

struct Rig {
  MemoryStore store;
  FakeSerialPort port;
  FakeIndicator indicator;
  FakeCloseRequest close;
  SerialLink link{port};
  TransmitControl transmit{store, link, indicator, close};

  Rig() {
    port.open = true;
    transmit.controllerAddress = 224;
  }
};

struct PttCase {
  const char* name;
  std::optional<const char*> storedAddress;  // nullopt: nothing stored
  std::int32_t command;
  std::int32_t state;
  Colour before;
  std::vector<Bytes> frames;
  Colour after;
  int closeRequests;
};

TEST(Ptt, CarriesOutEachCommand) {
  const Bytes rx4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
  const Bytes tx4 = {0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
  const PttCase cases[] = {
      {"transmit", "4", 0, 1, kReceiveGreen, {tx4}, kTransmitRed, 0},
      {"receive", "4", 0, 0, kTransmitRed, {rx4}, kReceiveGreen, 0},
      {"receive when already green is still sent",
       "4",
       0,
       0,
       kReceiveGreen,
       {rx4},
       kReceiveGreen,
       0},
      {"nothing stored reads 0, all three 00 bytes go out",
       std::nullopt,
       0,
       0,
       kTransmitRed,
       {{0xFE, 0xFE, 0x00, 0xE0, 0x1C, 0x00, 0x00, 0xFD}},
       kReceiveGreen,
       0},
      {"address with blanks and a fraction", " 4.4 ", 0, 1, kReceiveGreen, {tx4}, kTransmitRed, 0},
      {"hex address",
       "0x94",
       0,
       1,
       kReceiveGreen,
       {{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}},
       kTransmitRed,
       0},
      {"address 255 fits",
       "255",
       0,
       1,
       kReceiveGreen,
       {{0xFE, 0xFE, 0xFF, 0xE0, 0x1C, 0x00, 0x01, 0xFD}},
       kTransmitRed,
       0},
      {"state 2 does nothing", "4", 0, 2, kTransmitRed, {}, kTransmitRed, 0},
      {"state -1 does nothing", "4", 0, -1, kReceiveGreen, {}, kReceiveGreen, 0},
      {"command 2 does nothing", "4", 2, 0, kTransmitRed, {}, kTransmitRed, 0},
      {"command -1 does nothing", "4", -1, 1, kReceiveGreen, {}, kReceiveGreen, 0},
      {"exit sends nothing", "4", 1, 0, kTransmitRed, {}, kTransmitRed, 1},
      {"exit with any state", "4", 1, 1, kReceiveGreen, {}, kReceiveGreen, 1},
      {"exit even when the address is unreadable",
       "IC-735",
       1,
       0,
       kTransmitRed,
       {},
       kTransmitRed,
       1},
      {"typed text is no address", "IC-735", 0, 1, kReceiveGreen, {}, kReceiveGreen, 0},
      {"empty text is no address", "", 0, 1, kReceiveGreen, {}, kReceiveGreen, 0},
      {"address above a byte", "256", 0, 1, kReceiveGreen, {}, kReceiveGreen, 0},
      {"negative address", "-1", 0, 0, kTransmitRed, {}, kTransmitRed, 0},
      {"beyond 16 bits", "40000", 0, 1, kReceiveGreen, {}, kReceiveGreen, 0},
      {"other colour, transmit", "4", 0, 1, kBlue, {tx4}, kTransmitRed, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    if (c.storedAddress) {
      ASSERT_TRUE(rig.store.write("Icom", "code", *c.storedAddress));
    }
    rig.indicator.colour = c.before;
    rig.transmit.ptt(c.command, c.state);
    EXPECT_EQ(rig.port.writes, c.frames) << c.name;
    EXPECT_EQ(rig.indicator.colour, c.after) << c.name;
    EXPECT_EQ(rig.close.requests, c.closeRequests) << c.name;
  }
}

TEST(Ptt, ReadsTheAddressAfreshAtEveryCall) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "4"));
  rig.transmit.ptt(0, 1);
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.transmit.ptt(0, 1);
  ASSERT_EQ(rig.port.writes.size(), 2u);
  EXPECT_EQ(rig.port.writes[0][2], 0x04);
  EXPECT_EQ(rig.port.writes[1][2], 0x94);
  // Commands that send nothing still read the store.
  ASSERT_TRUE(rig.store.write("Icom", "code", "16"));
  rig.transmit.ptt(0, 7);
  EXPECT_EQ(rig.transmit.radioAddress, 16);
}

TEST(Ptt, UnconvertibleAddressKeepsThePreviousValueButSendsNoTransmitFrame) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "4"));
  rig.transmit.ptt(0, 1);
  ASSERT_TRUE(rig.store.write("Icom", "code", "4x"));
  rig.transmit.ptt(0, 1);
  EXPECT_EQ(rig.transmit.radioAddress, 4);
  EXPECT_EQ(rig.port.writes.size(), 1u);
  EXPECT_EQ(rig.indicator.colour, kTransmitRed);
}

const Bytes kTransmit94 = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kReceive94 = {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};

enum class Unkey { HostRequest, BeforeClose };

struct KeyedCase {
  const char* name;
  const char* storedAfterKeying;
  Unkey unkey;
  Bytes receive;  // the frame that unkeys
};

// A text that gives no address byte (a model name typed into the selector, a half-typed number)
// must not leave the radio on the air: the receive frame goes where the transmit frame went.
TEST(Ptt, ReceiveWhileKeyedReachesTheKeyedRadioWhenTheStoreGivesNoAddress) {
  const KeyedCase cases[] = {
      {"model name, host request", "IC-7300", Unkey::HostRequest, kReceive94},
      {"model name, before closing", "IC-7300", Unkey::BeforeClose, kReceive94},
      {"empty text", "", Unkey::HostRequest, kReceive94},
      {"above a byte", "256", Unkey::HostRequest, kReceive94},
      {"negative, before closing", "-1", Unkey::BeforeClose, kReceive94},
      {"beyond 16 bits", "40000", Unkey::HostRequest, kReceive94},
      {"another address that reads: still the keyed radio", "4", Unkey::HostRequest, kReceive94},
      {"another address that reads, before closing", "4", Unkey::BeforeClose, kReceive94},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
    rig.transmit.ptt(0, 1);
    ASSERT_TRUE(rig.store.write("Icom", "code", c.storedAfterKeying));
    if (c.unkey == Unkey::HostRequest) {
      rig.transmit.ptt(0, 0);
    } else {
      EXPECT_TRUE(rig.transmit.releaseBeforeClose());
    }
    EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit94, c.receive}));
    EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
  }
}

TEST(Ptt, OnlyAKeyedRadioIsUnkeyedWithoutAStoredAddress) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.transmit.ptt(0, 1);
  ASSERT_TRUE(rig.store.write("Icom", "code", "IC-7300"));
  rig.transmit.ptt(0, 1);  // no transmit frame without an address
  rig.transmit.ptt(0, 0);  // unkeys 94
  rig.transmit.ptt(0, 0);  // green now: nothing is keyed, nothing to send
  EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit94, kReceive94}));
  // The keyed radio is the last one a transmit frame went to.
  ASSERT_TRUE(rig.store.write("Icom", "code", "4"));
  rig.transmit.ptt(0, 1);
  ASSERT_TRUE(rig.store.write("Icom", "code", "x"));
  rig.transmit.ptt(0, 0);
  EXPECT_EQ(rig.port.writes.back(), (Bytes{0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
}

struct OwedRig : Rig {
  int owedChanges = 0;
  OwedRig() {
    transmit.onReceiveOwedChange = [this] { ++owedChanges; };
    EXPECT_TRUE(store.write("Icom", "code", "148"));
    transmit.ptt(0, 1);
  }
  void deviceGone() { port.failing = {FakeSerialPort::Op::Output}; }
  void deviceBack() { port.failing.clear(); }
};

TEST(OwedReceive, IsWrittenWhenThePortTakesItAgain) {
  OwedRig rig;
  rig.deviceGone();
  rig.transmit.ptt(0, 0);
  EXPECT_TRUE(rig.transmit.receiveOwed());
  EXPECT_EQ(rig.indicator.colour, kTransmitRed);
  rig.transmit.retryOwedReceive();  // still gone
  EXPECT_TRUE(rig.transmit.receiveOwed());
  // Meanwhile the store stops giving an address: the debt is to the keyed radio.
  ASSERT_TRUE(rig.store.write("Icom", "code", "IC-7300"));
  rig.deviceBack();
  rig.transmit.retryOwedReceive();
  EXPECT_FALSE(rig.transmit.receiveOwed());
  EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
  rig.transmit.retryOwedReceive();  // nothing owed: nothing sent
  EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit94, kReceive94}));
  EXPECT_EQ(rig.owedChanges, 2);
}

// The window's retry timer follows the debts: a receive that goes out at once owes nothing, so
// the timer is neither set nor killed inside the host's request.
TEST(OwedReceive, AReceiveThatGoesOutAtOnceChangesNoDebt) {
  OwedRig rig;
  rig.transmit.ptt(0, 0);
  rig.transmit.ptt(0, 1);
  rig.transmit.ptt(0, 0);
  EXPECT_EQ(rig.port.writes,
            (std::vector<Bytes>{kTransmit94, kReceive94, kTransmit94, kReceive94}));
  EXPECT_EQ(rig.owedChanges, 0);
}

struct DebtCase {
  const char* name;
  std::int32_t laterState;  // the host's next request after the failed receive
  bool writable;            // whether the port takes that request
  bool owed;                // afterwards
  std::vector<Bytes> writes;
  bool storeGivesNoAddress = false;  // at that request
};

TEST(OwedReceive, EndsWithAnyLaterRequestThatSupersedesIt) {
  const DebtCase cases[] = {
      {"transmit written", 1, true, false, {kTransmit94, kTransmit94}},
      {"transmit failed: transmit is still the last wish", 1, false, false, {kTransmit94}},
      {"transmit without an address", 1, true, false, {kTransmit94}, true},
      {"receive written", 0, true, false, {kTransmit94, kReceive94}},
      {"receive failed again", 0, false, true, {kTransmit94}},
      {"a request that does nothing", 7, false, true, {kTransmit94}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwedRig rig;
    rig.deviceGone();
    rig.transmit.ptt(0, 0);
    if (c.writable) rig.deviceBack();
    if (c.storeGivesNoAddress) {
      ASSERT_TRUE(rig.store.write("Icom", "code", "IC-7300"));
    }
    rig.transmit.ptt(0, c.laterState);
    EXPECT_EQ(rig.transmit.receiveOwed(), c.owed);
    rig.deviceBack();
    rig.transmit.retryOwedReceive();
    std::vector<Bytes> expected = c.writes;
    if (c.owed) expected.push_back(kReceive94);
    EXPECT_EQ(rig.port.writes, expected);
  }
}

TEST(OwedReceive, NothingIsOwedWhenNothingWasKeyed) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.port.failing = {FakeSerialPort::Op::Output};
  rig.transmit.ptt(0, 0);  // green: the last frame written was no transmit frame
  EXPECT_FALSE(rig.transmit.receiveOwed());
  rig.transmit.ptt(0, 1);  // a transmit frame that fails is never retried
  EXPECT_FALSE(rig.transmit.receiveOwed());
  rig.port.failing.clear();
  rig.transmit.retryOwedReceive();
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST(Ptt, FailedWriteLeavesTheIndicator) {
  Rig rig;
  rig.port.open = false;  // port closed: the write fails
  rig.transmit.ptt(0, 1);
  EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
  rig.port.open = true;
  rig.port.failing = {FakeSerialPort::Op::Output};
  rig.indicator.colour = kTransmitRed;
  rig.transmit.ptt(0, 0);
  EXPECT_EQ(rig.indicator.colour, kTransmitRed);
  EXPECT_TRUE(rig.port.writes.empty());
}

TEST(Ptt, ControllerAddressOutsideAByteSendsNothing) {
  Rig rig;
  rig.transmit.controllerAddress = 300;
  rig.transmit.ptt(0, 1);
  EXPECT_TRUE(rig.port.writes.empty());
  EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
}

TEST(ReleaseBeforeClose, UnkeysOnlyAKeyedTransmitterAndKeysNoneAfterwards) {
  {
    Rig rig;
    EXPECT_TRUE(rig.transmit.releaseBeforeClose());  // green: nothing to release
    EXPECT_TRUE(rig.port.writes.empty());
  }
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "4"));
  rig.transmit.ptt(0, 1);
  EXPECT_TRUE(rig.transmit.releaseBeforeClose());
  ASSERT_EQ(rig.port.writes.size(), 2u);
  EXPECT_EQ(rig.port.writes[1], (Bytes{0xFE, 0xFE, 0x04, 0xE0, 0x1C, 0x00, 0x00, 0xFD}));
  EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
  rig.transmit.ptt(0, 1);  // the program is going: a radio keyed now would be left on the air
  EXPECT_EQ(rig.port.writes.size(), 2u);
}

TEST(ReleaseBeforeClose, OwesWhatCannotBeSent) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.transmit.ptt(0, 1);
  rig.port.failing = {FakeSerialPort::Op::Output};
  EXPECT_FALSE(rig.transmit.releaseBeforeClose());
  EXPECT_TRUE(rig.transmit.receiveOwed());
  rig.port.failing.clear();
  rig.transmit.retryOwedReceive();
  EXPECT_FALSE(rig.transmit.receiveOwed());
  EXPECT_EQ(rig.port.writes, (std::vector<Bytes>{kTransmit94, kReceive94}));
}

}  // namespace
}  // namespace kavu

namespace kavu {
namespace {

// The radio answers NG to the receive command: it may still be on the air. It counts as keyed
// again and is sent the receive a few times more; a radio that refused the transmit command never
// went on the air, whatever it answers to receive.
TEST(RefusedReceive, IsTriedAgainAFewTimesAndTheRadioCountsAsKeyed) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.transmit.ptt(0, 1);
  rig.transmit.radioAnswered(0x94, true, RadioAnswer::Accepted);
  rig.transmit.ptt(0, 0);
  EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
  for (int retry = 1; retry <= kRefusedReceiveRetries; ++retry) {
    rig.transmit.radioAnswered(0x94, false, RadioAnswer::Refused);
    EXPECT_TRUE(rig.transmit.receiveOwed()) << retry;
    EXPECT_EQ(rig.indicator.colour, kTransmitRed);
    rig.transmit.retryOwedReceive();
    EXPECT_EQ(rig.indicator.colour, kReceiveGreen);
  }
  rig.transmit.radioAnswered(0x94, false, RadioAnswer::Refused);
  EXPECT_FALSE(rig.transmit.receiveOwed());  // no more tries of its own
  EXPECT_EQ(rig.transmit.keyedRadios().size(), 1u);
  EXPECT_EQ(rig.indicator.colour, kTransmitRed);
  rig.transmit.retryOwedReceive();
  EXPECT_EQ(rig.port.writes.size(), 2u + kRefusedReceiveRetries);
  rig.transmit.ptt(0, 0);  // a request still goes out
  EXPECT_EQ(rig.port.writes.back(), kReceive94);
}

TEST(RefusedReceive, CountsOnlyForTheRadioThatWasUnkeyed) {
  struct Case {
    const char* name;
    std::uint8_t radio;
    bool keyRefused;
    RadioAnswer answer;
    bool keyedAgain;
  };
  const Case cases[] = {
      {"NG from the radio unkeyed", 0x94, false, RadioAnswer::Refused, true},
      {"OK from it", 0x94, false, RadioAnswer::Accepted, false},
      {"NG from another radio", 0x04, false, RadioAnswer::Refused, false},
      {"NG from a radio that refused to transmit", 0x94, true, RadioAnswer::Refused, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
    rig.transmit.ptt(0, 1);
    if (c.keyRefused) rig.transmit.radioAnswered(0x94, true, RadioAnswer::Refused);
    rig.transmit.ptt(0, 0);
    rig.transmit.radioAnswered(c.radio, false, c.answer);
    EXPECT_EQ(rig.transmit.receiveOwed(), c.keyedAgain);
    EXPECT_EQ(rig.indicator.colour, c.keyedAgain ? kTransmitRed : kReceiveGreen);
  }
}

}  // namespace
}  // namespace kavu

namespace kavu {
namespace {

// The answer to a receive is awaited only where it can come: from a radio's own address on the
// port's own route, and from a radio that did go on the air; the time follows the route's speed.
TEST(ReceiveAnswer, IsAwaitedOnlyWhereItCanComeForAsLongAsItMayTake) {
  struct Case {
    const char* name;
    const char* address;
    const char* keyedAt;  // the port's settings when the radio was keyed
    const char* unkeyedAt;
    std::optional<RadioAnswer> toTransmit;
    std::optional<RadioAnswer> toReceive;
    std::optional<std::uint32_t> dueWithinMs;
  };
  const Case cases[] = {
      {"radio 94", "148", "9600,n,8,1", "9600,n,8,1", std::nullopt, std::nullopt, 323},
      {"at 1200 baud", "148", "1200,n,8,1", "1200,n,8,1", std::nullopt, std::nullopt, 484},
      {"broadcast address", "0", "9600,n,8,1", "9600,n,8,1", std::nullopt, std::nullopt,
       std::nullopt},
      {"keyed at another speed than the port's now", "148", "1200,n,8,1", "9600,n,8,1",
       std::nullopt, std::nullopt, std::nullopt},
      {"the radio refused to transmit", "148", "9600,n,8,1", "9600,n,8,1", RadioAnswer::Refused,
       std::nullopt, std::nullopt},
      {"its OK came", "148", "9600,n,8,1", "9600,n,8,1", std::nullopt, RadioAnswer::Accepted,
       std::nullopt},
      {"none can come", "148", "9600,n,8,1", "9600,n,8,1", std::nullopt, RadioAnswer::Missing,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.store.write("Icom", "code", c.address));
    rig.port.settingsText = c.keyedAt;
    rig.transmit.ptt(0, 1);
    if (c.toTransmit) rig.transmit.radioAnswered(0x94, true, *c.toTransmit);
    rig.port.settingsText = c.unkeyedAt;
    rig.transmit.ptt(0, 0);
    ASSERT_EQ(rig.port.writes.size(), 2u);
    if (c.toReceive) rig.transmit.radioAnswered(0x94, false, *c.toReceive);
    EXPECT_EQ(rig.transmit.receiveAnswerDueWithinMs(), c.dueWithinMs);
    EXPECT_EQ(rig.transmit.receiveAnswerAwaitedFrom().has_value(), c.dueWithinMs.has_value());
  }
}

// Missing ends the wait, not the radio's word: an NG that comes late still counts.
TEST(ReceiveAnswer, ALateNgAfterNoneCouldComeStillCounts) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.transmit.ptt(0, 1);
  rig.transmit.ptt(0, 0);
  rig.transmit.radioAnswered(0x94, false, RadioAnswer::Missing);
  rig.transmit.radioAnswered(0x94, false, RadioAnswer::Refused);
  EXPECT_TRUE(rig.transmit.receiveOwed());
  EXPECT_EQ(rig.indicator.colour, kTransmitRed);
}

// While the window waits to close, a radio that refuses the receive is tried for as long as the
// close waits (the operator is told and decides), not only kRefusedReceiveRetries times.
TEST(RefusedReceive, IsTriedForAsLongAsTheCloseWaits) {
  Rig rig;
  ASSERT_TRUE(rig.store.write("Icom", "code", "148"));
  rig.transmit.ptt(0, 1);
  EXPECT_TRUE(rig.transmit.releaseBeforeClose());
  for (int retry = 1; retry <= 2 * kRefusedReceiveRetries; ++retry) {
    rig.transmit.radioAnswered(0x94, false, RadioAnswer::Refused);
    ASSERT_TRUE(rig.transmit.receiveOwed()) << retry;
    rig.transmit.retryOwedReceive();
  }
  EXPECT_EQ(rig.port.writes.size(), 2u + 2 * kRefusedReceiveRetries);
}

}  // namespace
}  // namespace kavu
