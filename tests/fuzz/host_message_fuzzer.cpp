// The host-message rule and `ptt`: any message identifier, wParam, lParam and stored address, on a
// port that may be closed or refuse the write. Only (0,0), (0,1) and (1,any) act; a frame is always
// the eight-byte transmit command; the indicator changes only after a frame was written.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_window.h"
#include "frame_check.h"
#include "hostlink/host_link.h"
#include "reference_conversions.h"
#include "settings/memory_store.h"
#include "transmit/transmit_control.h"

namespace {

using kavu::fuzz::check;
using kavu::fuzz::checkTransmitFrame;

// A store holding at most the radio address, which can become unreadable.
struct AddressStore : kavu::MemoryStore {
  bool unreadable = false;
  kavu::StoredEntry lookup(std::string_view section, std::string_view key) override {
    if (unreadable) return kavu::StoredEntry::failed();
    return MemoryStore::lookup(section, key);
  }
};

struct Rig {
  AddressStore store;
  kavu::test::FakeSerialPort port;
  kavu::test::FakeIndicator indicator;
  kavu::test::FakeCloseRequest close;
  kavu::TransmitControl transmit{store, port, indicator, close};
  std::optional<std::string> storedAddress;  // what the store holds, nullopt while missing
  // Where the last transmit frame written went, until a receive frame is written.
  std::optional<int> keyedRadio;
  // The receive frame owed to the keyed radio: a receive request it could not be written for.
  std::optional<int> owedTo;
};

// The host's value, taken the way the reference says: the low 32 bits, as a signed number.
std::int32_t low32AsSigned(std::uint64_t parameter) {
  const std::int64_t low = static_cast<std::int64_t>(parameter % 4294967296ull);
  return static_cast<std::int32_t>(low >= 2147483648 ? low - 4294967296 : low);
}

std::uint64_t messageParameter(FuzzedDataProvider& input) {
  const auto small = [&] {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(input.ConsumeIntegralInRange(-2, 3)));
  };
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return small();
    case 1:  // the high half carries anything; only the low 32 bits count
      return (input.ConsumeIntegral<std::uint64_t>() << 32) | (small() & 0xFFFF'FFFFu);
    default:
      return input.ConsumeIntegral<std::uint64_t>();
  }
}

std::string storedText(FuzzedDataProvider& input) {
  static const char* const interesting[] = {"0", "4",   "224", "255",  "256",  "-1",   " 4 ",
                                            "",  "abc", "2.5", "0x94", "&HFF", "32768"};
  if (input.ConsumeBool()) return interesting[input.ConsumeIntegralInRange<std::size_t>(0, 12)];
  return input.ConsumeRandomLengthString(12);
}

std::optional<int> expectedAddress(const Rig& rig) {
  if (rig.store.unreadable) return std::nullopt;
  auto converted = kavu::reference::toInt16(rig.storedAddress.value_or("0"));
  if (!converted) return std::nullopt;
  return *converted;
}

bool isTransmitRequest(std::int32_t command, std::int32_t state) {
  return command == 0 && (state == 0 || state == 1);
}

// Where a frame of this state goes: the stored address when it fits a byte; a keyed radio is
// unkeyed even when the store gives none.
std::optional<int> destinationOf(const Rig& rig, std::int32_t state, kavu::Colour before) {
  const auto address = expectedAddress(rig);
  if (address && *address >= 0 && *address <= 255) return address;
  if (state == 0 && before == kavu::kTransmitRed) return rig.keyedRadio;
  return std::nullopt;
}

bool controllerFits(const Rig& rig) {
  return rig.transmit.controllerAddress >= 0 && rig.transmit.controllerAddress <= 255;
}

// The frame `state` for `destination` was tried: what it means for the keyed radio and the debt.
void noteAttempt(Rig& rig, int destination, std::int32_t state, bool written, kavu::Colour before) {
  if (state == 1) {
    rig.owedTo.reset();
    if (written) rig.keyedRadio = destination;
  } else if (written) {
    rig.owedTo.reset();
    rig.keyedRadio.reset();
  } else if (before == kavu::kTransmitRed && rig.keyedRadio) {
    rig.owedTo = destination;
  }
}

void deliverMessage(Rig& rig, FuzzedDataProvider& input, std::uint32_t pttMessage) {
  std::uint32_t message = input.ConsumeIntegral<std::uint32_t>();
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
    case 1:
      message = pttMessage;
      break;
    case 2:
      message = 0;
      break;
    default:
      break;
  }
  const std::uint64_t wParam = messageParameter(input);
  const std::uint64_t lParam = messageParameter(input);
  const auto passOnResult = input.ConsumeIntegral<std::int64_t>();

  const auto colourBefore = rig.indicator.colour;
  const auto framesBefore = rig.port.writes.size();
  const int closesBefore = rig.close.requests;
  const auto addressBefore = rig.transmit.radioAddress;
  const bool portTakesFrames =
      rig.port.open && !rig.port.fails(kavu::test::FakeSerialPort::Op::Output);

  bool pttCalled = false;
  bool passedOn = false;
  std::int32_t command = 0;
  std::int32_t state = 0;
  const auto result = kavu::routeWindowMessage(
      message, wParam, lParam, pttMessage,
      [&](const std::int32_t& c, const std::int32_t& s) {
        check(!passedOn, "ptt runs before the message is passed on");
        pttCalled = true;
        command = c;
        state = s;
        rig.transmit.ptt(c, s);
      },
      [&] {
        passedOn = true;
        return passOnResult;
      });
  check(passedOn && result == passOnResult, "every message is passed on, its result returned");
  check(pttCalled == (pttMessage != 0 && message == pttMessage),
        "ptt runs for the registered identifier only, never for 0");
  if (!pttCalled) {
    check(rig.port.writes.size() == framesBefore && rig.indicator.colour == colourBefore &&
              rig.close.requests == closesBefore,
          "a message that is not the host's does nothing");
    return;
  }
  check(command == low32AsSigned(wParam) && state == low32AsSigned(lParam),
        "command and state are the low 32 bits of wParam and lParam, signed");

  const auto address = expectedAddress(rig);
  check(rig.transmit.radioAddress == (address ? *address : addressBefore),
        "the address is reloaded at every call, and kept when it cannot be read");
  const auto destination = destinationOf(rig, state, colourBefore);
  const bool frameTried = isTransmitRequest(command, state) && destination && controllerFits(rig);
  const bool frameExpected = frameTried && portTakesFrames;
  if (command == 0 && state == 1) rig.owedTo.reset();  // any transmit request ends the debt
  if (frameTried) noteAttempt(rig, *destination, state, frameExpected, colourBefore);
  check(rig.transmit.receiveOwed() == rig.owedTo.has_value(),
        "a receive frame is owed exactly when one could not be written while keyed");
  check(rig.port.writes.size() == framesBefore + (frameExpected ? 1 : 0),
        "one frame for (0,0) and (0,1) when it can be written, none otherwise");
  if (frameExpected) {
    checkTransmitFrame(rig.port.writes.back(), *destination, rig.transmit.controllerAddress, state);
    check(rig.indicator.colour == (state == 1 ? kavu::kTransmitRed : kavu::kReceiveGreen),
          "after the frame the indicator shows its state");
  } else {
    check(rig.indicator.colour == colourBefore, "without a frame the indicator keeps its colour");
  }
  check(rig.close.requests == closesBefore + (command == 1 ? 1 : 0),
        "(1, any) asks the window to close; nothing else does");
}

void releaseBeforeClose(Rig& rig) {
  const bool wasRed = rig.indicator.colour == kavu::kTransmitRed;
  const auto framesBefore = rig.port.writes.size();
  const auto colourBefore = rig.indicator.colour;
  const bool portTakesFrames =
      rig.port.open && !rig.port.fails(kavu::test::FakeSerialPort::Op::Output);
  const auto destination = destinationOf(rig, 0, colourBefore);
  rig.transmit.releaseBeforeClose();
  const bool frameTried = wasRed && destination && controllerFits(rig);
  if (frameTried) noteAttempt(rig, *destination, 0, portTakesFrames, colourBefore);
  check(rig.port.writes.size() == framesBefore + (frameTried && portTakesFrames ? 1 : 0),
        "closing unkeys a keyed transmitter with one frame, and does nothing else");
  if (rig.port.writes.size() > framesBefore) {
    checkTransmitFrame(rig.port.writes.back(), *destination, rig.transmit.controllerAddress, 0);
    check(rig.indicator.colour == kavu::kReceiveGreen, "the unkeyed transmitter shows green");
  } else {
    check(rig.indicator.colour == colourBefore, "without a frame the indicator keeps its colour");
  }
}

// The window's retry: only the owed receive frame, to the keyed radio, and only while it is owed.
void retryOwedReceive(Rig& rig) {
  const auto framesBefore = rig.port.writes.size();
  const auto colourBefore = rig.indicator.colour;
  const bool portTakesFrames =
      rig.port.open && !rig.port.fails(kavu::test::FakeSerialPort::Op::Output);
  const auto owed = rig.owedTo;
  rig.transmit.retryOwedReceive();
  const bool written = owed && portTakesFrames;
  check(rig.port.writes.size() == framesBefore + (written ? 1 : 0),
        "a retry writes the owed receive frame when the port takes it, and nothing else");
  if (written) {
    checkTransmitFrame(rig.port.writes.back(), *owed, rig.transmit.controllerAddress, 0);
    check(rig.indicator.colour == kavu::kReceiveGreen, "the written receive frame shows green");
    rig.owedTo.reset();
    rig.keyedRadio.reset();
  } else {
    check(rig.indicator.colour == colourBefore, "without a frame the indicator keeps its colour");
  }
  check(rig.transmit.receiveOwed() == rig.owedTo.has_value(), "the debt ends once it is paid");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Rig rig;
  const auto pttMessage = input.ConsumeBool() ? 0u : input.ConsumeIntegral<std::uint32_t>();
  rig.transmit.controllerAddress =
      input.ConsumeBool() ? input.ConsumeIntegral<std::int16_t>() : std::int16_t{224};
  rig.port.open = input.ConsumeBool();

  for (int action = 0; action < 64 && input.remaining_bytes() > 0; ++action) {
    switch (input.ConsumeIntegralInRange(0, 8)) {
      case 0:
        rig.storedAddress = storedText(input);
        (void)rig.store.write("Icom", "code", *rig.storedAddress);
        break;
      case 1:
        rig.store.unreadable = input.ConsumeBool();
        break;
      case 2:
        rig.port.open = input.ConsumeBool();
        break;
      case 3:
        rig.port.failing.clear();
        if (input.ConsumeBool()) rig.port.failing.push_back(kavu::test::FakeSerialPort::Op::Output);
        break;
      case 4:
        releaseBeforeClose(rig);
        break;
      case 5:
        retryOwedReceive(rig);
        break;
      default:
        deliverMessage(rig, input, pttMessage);
        break;
    }
  }
  for (const auto& frame : rig.port.writes) {
    check(frame.size() == 8 && frame[0] == 0xFE && frame[1] == 0xFE && frame[4] == 0x1C &&
              frame[5] == 0x00 && frame[6] <= 1 && frame[7] == 0xFD,
          "every frame written has the transmit command's layout");
  }
  return 0;
}
