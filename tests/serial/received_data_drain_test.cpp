#include "serial/received_data_drain.h"

#include <gtest/gtest.h>

#include "fakes/fake_serial_port.h"

namespace kavu {
namespace {

using test::FakeSerialPort;

TEST(ReceivedDataDrain, DropsWhatArrivedOnDataReceived) {
  FakeSerialPort port;
  port.received = {0xFE, 0xFE, 0xE0, 0x04, 0xFB, 0xFD};
  port.event = kCommEventDataReceived;
  drainReceivedData(port);
  EXPECT_TRUE(port.received.empty());
  drainReceivedData(port);  // nothing waiting: nothing changes
  EXPECT_TRUE(port.received.empty());
  EXPECT_EQ(port.log, (std::vector<std::string>{"Input", "Input"}));
}

TEST(ReceivedDataDrain, IgnoresOtherEventsAndFailures) {
  for (std::int16_t event : {0, 1, 3, 4, 1001, 1009, -1}) {
    FakeSerialPort port;
    port.received = {0x01};
    port.event = event;
    drainReceivedData(port);
    EXPECT_EQ(port.received.size(), 1u) << "event " << event;
  }
  FakeSerialPort port;
  port.failing = {FakeSerialPort::Op::CommEvent};
  port.received = {0x01};
  drainReceivedData(port);
  EXPECT_EQ(port.received.size(), 1u);
}

}  // namespace
}  // namespace kavu
