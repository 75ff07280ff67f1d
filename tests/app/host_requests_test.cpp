#include "app/host_requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/address_watch.h"
#include "fakes/fake_serial_port.h"
#include "settings/memory_store.h"

namespace kavu {
namespace {

using test::FakeSerialPort;
using Bytes = std::vector<std::uint8_t>;

// Hands the watched port the transmit command to `radio`, as the serial link does.
bool writeCommand(WatchedPort& port, std::uint8_t radio, std::uint8_t state) {
  const TransmitWish wish{TransmitTarget{SerialRoute{1, LineSettings{}}, radio, 0xE0}, state != 0};
  return port.outputCommand(wish, buildTransmitFrame(radio, 0xE0, wish.transmit));
}
Bytes frameTo(std::uint8_t radio, std::uint8_t state) {
  return {0xFE, 0xFE, radio, 0xE0, 0x1C, 0x00, state, 0xFD};
}
Bytes answerFrom(std::uint8_t radio, std::uint8_t code) {
  return {0xFE, 0xFE, 0xE0, radio, code, 0xFD};
}

// The form as the host's requests reach it: each request writes its frame to the radio at
// `radio`, as TransmitControl does (none while `radio` is empty).
class FrameWriter final : public PttTarget {
 public:
  explicit FrameWriter(WatchedPort& port) : port_(port) {}
  void ptt(const std::int32_t& command, const std::int32_t& state) override {
    if (command == 0 && (state == 0 || state == 1) && radio) {
      (void)writeCommand(port_, *radio, static_cast<std::uint8_t>(state));
    }
  }
  std::optional<std::uint8_t> radio = 0x94;

 private:
  WatchedPort& port_;
};

// A watched port with the host's requests counted on their way to the form.
struct Station {
  Station() {
    watched.observeFrames(&requests);
    EXPECT_TRUE(watched.setPortOpen(true));
  }
  void hostAsks(std::int32_t command, std::int32_t state) { requests.ptt(command, state); }
  void radioSays(const Bytes& bytes) {
    port.received = bytes;
    (void)watched.input();
  }
  // A frame of kavu's own: a click on the indicator, an owed receive frame.
  void kavuWrites(std::uint8_t state) { (void)writeCommand(watched, 0x94, state); }

  FakeSerialPort port;
  WatchedPort watched{port};
  FrameWriter form{watched};
  HostRequests requests{form};
};

TEST(HostRequests, TellWhatBecameOfTheLastTransmitRequest) {
  using enum RequestAnswer;
  struct Case {
    const char* what;
    std::function<void(Station&)> after;  // what happens once the request is handled
    HostRequest expected;
  };
  const Case cases[] = {
      {"awaited", [](Station&) {}, {1, FrameKind::Transmit, true, Awaited}},
      {"OK",
       [](Station& t) { t.radioSays(answerFrom(0x94, 0xFB)); },
       {1, FrameKind::Transmit, true, Accepted}},
      {"echo, then NG",
       [](Station& t) {
         Bytes both = frameTo(0x94, 1);
         for (std::uint8_t b : answerFrom(0x94, 0xFA)) both.push_back(b);
         t.radioSays(both);
       },
       {1, FrameKind::Transmit, true, Refused}},
      {"its time is up",
       [](Station& t) { t.watched.answerDue(); },
       {1, FrameKind::Transmit, true, Missing}},
      {"a late OK does not undo the missing answer",
       [](Station& t) {
         t.watched.answerDue();
         t.radioSays(answerFrom(0x94, 0xFB));
       },
       {1, FrameKind::Transmit, true, Missing}},
      {"the port closes first",
       [](Station& t) { (void)t.watched.setPortOpen(false); },
       {1, FrameKind::Transmit, true, Missing}},
      {"the device goes away first",
       [](Station& t) { t.watched.deviceGone(); },
       {1, FrameKind::Transmit, true, Missing}},
      {"a click goes out before the answer",
       [](Station& t) {
         t.kavuWrites(0);
         t.radioSays(answerFrom(0x94, 0xFB));
       },
       {1, FrameKind::Transmit, true, Overtaken}},
      {"a click after the answer changes nothing",
       [](Station& t) {
         t.radioSays(answerFrom(0x94, 0xFB));
         t.kavuWrites(0);
       },
       {1, FrameKind::Transmit, true, Accepted}},
      {"another radio's OK is not the answer",
       [](Station& t) { t.radioSays(answerFrom(0x96, 0xFB)); },
       {1, FrameKind::Transmit, true, Awaited}},
      {"an exit request is not counted",
       [](Station& t) { t.hostAsks(1, 0); },
       {1, FrameKind::Transmit, true, Awaited}},
      {"nor a pair that means nothing",
       [](Station& t) { t.hostAsks(0, 2); },
       {1, FrameKind::Transmit, true, Awaited}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    station.hostAsks(0, 1);
    c.after(station);
    EXPECT_EQ(station.requests.last(), c.expected);
  }
}

TEST(HostRequests, AreCountedAndTellWritesAndTheirAbsence) {
  Station s;
  auto& [port, watched, form, requests] = s;
  EXPECT_EQ(requests.last(), HostRequest{}) << "before the first request";
  s.hostAsks(0, 1);
  s.radioSays(answerFrom(0x94, 0xFB));
  s.hostAsks(0, 0);
  EXPECT_EQ(requests.last(), (HostRequest{2, FrameKind::Receive, true, RequestAnswer::Awaited}));

  form.radio = 0;  // the broadcast address: no radio answers
  s.hostAsks(0, 1);
  EXPECT_EQ(requests.last(), (HostRequest{3, FrameKind::Transmit, true, RequestAnswer::None}));

  form.radio.reset();  // an address that cannot be used: no frame
  s.hostAsks(0, 0);
  EXPECT_EQ(requests.last(), (HostRequest{4, FrameKind::None, false, RequestAnswer::None}));

  form.radio = 0x94;
  port.failing = {FakeSerialPort::Op::Output};
  s.hostAsks(0, 0);
  EXPECT_EQ(requests.last(), (HostRequest{5, FrameKind::Receive, false, RequestAnswer::None}));
  port.failing.clear();
  s.kavuWrites(0);  // the owed receive frame goes out later: it is not this request's
  EXPECT_EQ(requests.last(), (HostRequest{5, FrameKind::Receive, false, RequestAnswer::None}));
}

// The radio's last answer belongs to the port and the radio it came from.
TEST(WatchedPort, ForgetsAnAnswerWithANewPortOrRadio) {
  Station s;
  auto& [port, watched, form, requests] = s;
  MemoryStore memory;
  int told = 0;
  RadioAddressWatch store(memory, [&] {
    ++told;
    watched.radioAddressChanged();
  });
  ASSERT_TRUE(WriteSetting(store, "Icom", "code", "148"));
  EXPECT_EQ(told, 1);

  s.hostAsks(0, 1);
  s.radioSays(answerFrom(0x94, 0xFB));
  ASSERT_EQ(watched.lastAnswer(), RadioAnswer::Accepted);
  ASSERT_TRUE(WriteSetting(store, "icom", "Code", "148"));
  EXPECT_EQ(told, 1) << "the same address again";
  ASSERT_TRUE(WriteSetting(store, "Com", "ComPort", "3"));
  EXPECT_EQ(watched.lastAnswer(), RadioAnswer::Accepted);
  ASSERT_TRUE(WriteSetting(store, "Icom", "code", "4"));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(watched.lastAnswer(), RadioAnswer::None);

  s.hostAsks(0, 1);
  s.radioSays(answerFrom(0x94, 0xFB));
  ASSERT_EQ(watched.lastAnswer(), RadioAnswer::Accepted);
  ASSERT_TRUE(watched.setCommPort(1));
  EXPECT_EQ(watched.lastAnswer(), RadioAnswer::Accepted) << "the same port";
  ASSERT_TRUE(watched.setCommPort(2));
  EXPECT_EQ(watched.lastAnswer(), RadioAnswer::None);
  EXPECT_FALSE(watched.answerAwaited());

  // An answer still awaited is forgotten too: it would be the other radio's.
  s.hostAsks(0, 0);
  ASSERT_TRUE(watched.answerAwaited());
  watched.radioAddressChanged();
  EXPECT_FALSE(watched.answerAwaited());
  EXPECT_EQ(requests.last().answer, RequestAnswer::Missing);
}

TEST(WatchedPort, ADeviceFoundGoneStopsThePortWorkingAtOnce) {
  Station s;
  auto& [port, watched, form, requests] = s;
  int changes = 0;
  watched.onStatusChange = [&] { ++changes; };
  s.hostAsks(0, 1);
  watched.deviceGone();
  EXPECT_FALSE(watched.working());
  EXPECT_EQ(watched.problem(), PortError::DeviceGone);
  EXPECT_EQ(changes, 1);
  watched.deviceGone();
  EXPECT_EQ(changes, 1) << "said once";
  s.hostAsks(0, 0);  // the device is back: the write goes out
  EXPECT_TRUE(watched.working());
}

}  // namespace
}  // namespace kavu
