// The host-message rule and `ptt`: any message identifier, wParam, lParam and stored address, on a
// port that may be closed or refuse the write. Only (0,0), (0,1) and (1,any) act; a frame is always
// the eight-byte transmit command; the indicator changes only after a frame was written.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_window.h"
#include "frame_check.h"
#include "hostlink/host_link.h"
#include "reference_conversions.h"
#include "settings/memory_store.h"
#include "transmit/serial_link.h"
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

// A radio the oracle holds keyed: its address, and whether the last wish for it is an unkey that
// has not gone out.
struct Keyed {
  int radio;
  bool owed;
};

struct Rig {
  AddressStore store;
  kavu::test::FakeSerialPort port;
  kavu::test::FakeIndicator indicator;
  kavu::test::FakeCloseRequest close;
  kavu::SerialLink link{port};
  kavu::TransmitControl transmit{store, link, indicator, close};
  std::optional<std::string> storedAddress;  // what the store holds, nullopt while missing
  // The radios a transmit frame went to and no receive frame since, in the order first keyed.
  std::vector<Keyed> keyed;
  bool closing = false;  // closing has begun: nothing is keyed from then on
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

bool controllerFits(const Rig& rig) {
  return rig.transmit.controllerAddress >= 0 && rig.transmit.controllerAddress <= 255;
}

// The radio the store and the controller address name now, if they name one.
std::optional<int> currentRadio(const Rig& rig) {
  const auto address = expectedAddress(rig);
  if (!address || *address < 0 || *address > 255 || !controllerFits(rig)) return std::nullopt;
  return address;
}

bool anyOwed(const Rig& rig) {
  for (const Keyed& k : rig.keyed) {
    if (k.owed) return true;
  }
  return false;
}

bool portTakesFrames(const Rig& rig) {
  return rig.port.open && !rig.port.fails(kavu::test::FakeSerialPort::Op::Output);
}

// The receive frame goes to every keyed radio that owes one, in the order they were keyed; those
// written are keyed no more. What the oracle expects to have been written.
std::vector<int> sendOwed(Rig& rig) {
  std::vector<int> sent;
  if (!portTakesFrames(rig)) return sent;
  std::vector<Keyed> left;
  for (const Keyed& k : rig.keyed) {
    if (k.owed) {
      sent.push_back(k.radio);
    } else {
      left.push_back(k);
    }
  }
  rig.keyed = left;
  return sent;
}

std::vector<int> releaseAll(Rig& rig) {
  for (Keyed& k : rig.keyed) k.owed = true;
  return sendOwed(rig);
}

// The frames of one transmit request, and the indicator's colour after them.
std::vector<int> transmitRequest(Rig& rig) {
  if (rig.closing) return {};  // a radio keyed now would be left on the air; the debts stand
  const auto radio = currentRadio(rig);
  for (Keyed& k : rig.keyed) {
    if (!radio || k.radio == *radio) k.owed = false;  // the last wish for it is transmit
  }
  if (!radio || !portTakesFrames(rig)) return {};
  bool found = false;
  for (Keyed& k : rig.keyed) found = found || k.radio == *radio;
  if (!found) rig.keyed.push_back({*radio, false});
  return {*radio};
}

std::vector<int> receiveRequest(Rig& rig) {
  if (!rig.keyed.empty()) return releaseAll(rig);
  const auto radio = currentRadio(rig);
  if (!radio || !portTakesFrames(rig)) return {};
  return {*radio};
}

void checkFrames(const Rig& rig, std::size_t framesBefore, const std::vector<int>& radios,
                 std::int32_t state) {
  check(rig.port.writes.size() == framesBefore + radios.size(),
        "the frames expected for the request, and no others");
  if (rig.port.writes.size() != framesBefore + radios.size()) return;
  for (std::size_t i = 0; i < radios.size(); ++i) {
    checkTransmitFrame(rig.port.writes[framesBefore + i], radios[i], rig.transmit.controllerAddress,
                       state);
  }
}

// After frames were written the indicator shows red while any radio is keyed; without a frame it
// keeps its colour.
void checkIndicator(const Rig& rig, bool anyWritten, kavu::Colour before) {
  if (!anyWritten) {
    check(rig.indicator.colour == before, "without a frame the indicator keeps its colour");
  } else {
    check(rig.indicator.colour == (rig.keyed.empty() ? kavu::kReceiveGreen : kavu::kTransmitRed),
          "after the frames the indicator shows whether a radio is keyed");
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
  std::vector<int> frames;
  if (isTransmitRequest(command, state)) {
    frames = state == 1 ? transmitRequest(rig) : receiveRequest(rig);
  }
  check(rig.transmit.receiveOwed() == anyOwed(rig),
        "a receive frame is owed exactly when one could not be written to a keyed radio");
  checkFrames(rig, framesBefore, frames, state);
  if (state == 1 && !frames.empty()) {
    check(rig.indicator.colour == kavu::kTransmitRed,
          "after a transmit frame the indicator is red");
  } else {
    checkIndicator(rig, !frames.empty(), colourBefore);
  }
  check(rig.close.requests == closesBefore + (command == 1 ? 1 : 0),
        "(1, any) asks the window to close; nothing else does");
}

void releaseBeforeClose(Rig& rig) {
  const auto framesBefore = rig.port.writes.size();
  const auto colourBefore = rig.indicator.colour;
  const bool released = rig.transmit.releaseBeforeClose();
  rig.closing = true;
  const std::vector<int> frames = rig.keyed.empty() ? std::vector<int>{} : releaseAll(rig);
  check(released == rig.keyed.empty(), "closing may go on once no radio is keyed");
  checkFrames(rig, framesBefore, frames, 0);
  checkIndicator(rig, !frames.empty(), colourBefore);
  check(rig.transmit.receiveOwed() == anyOwed(rig), "what closing could not send is owed");
}

// The window's retry: only the owed receive frames, to the keyed radios, and only while owed.
void retryOwedReceive(Rig& rig) {
  const auto framesBefore = rig.port.writes.size();
  const auto colourBefore = rig.indicator.colour;
  rig.transmit.retryOwedReceive();
  const std::vector<int> frames = sendOwed(rig);
  checkFrames(rig, framesBefore, frames, 0);
  checkIndicator(rig, !frames.empty(), colourBefore);
  check(rig.transmit.receiveOwed() == anyOwed(rig), "the debt ends once it is paid");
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
