// Start-up and the three port-reconfiguration procedures against a port and a store whose
// operations fail at random. The input decides the stored entries, the command line, how often
// and which operations fail, and a sequence of user actions and host requests. Checked: start-up
// always reaches its last step; each procedure tries its steps in order, a failing test running
// the dependent step; the two message boxes appear exactly per their failure rules and nowhere
// else; the store changes only in the entry the action meant to change and never loses one;
// frames and the indicator follow `ptt`'s rules. Without failures, start-up must also bring the
// window and the port into the stored state, computed here from the reference conversions.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/form1.h"
#include "check.h"
#include "fakes/fake_window_platform.h"
#include "flaky_fakes.h"
#include "frame_check.h"
#include "reference_conversions.h"
#include "serial/line_settings.h"

namespace {

using kavu::fuzz::check;
using kavu::fuzz::Journal;
using Entries = std::map<std::string, std::string>;

constexpr const char* kEntryNames[] = {"icom/code", "com/comport", "com/settings", "win/min",
                                       "win/top"};
constexpr const char* kComPortError = "Com port error";
constexpr const char* kInvalidSettings = "Invalid comport settings";

std::string interestingText(FuzzedDataProvider& input) {
  static const char* const texts[] = {
      "0",           "1",        "2",          "3",     "4",      "5",           "-1",  " 4",
      "2.5",         "88",       "224",        "abc",   "",       "9600,n,8,1",  "0x2", "40000",
      "19200,e,7,2", "9600,n,8", "1200,N,7,1", "32767", "-32768", "0.000000001", "1.5 "};
  constexpr std::size_t count = sizeof texts / sizeof texts[0];
  if (input.ConsumeBool()) return texts[input.ConsumeIntegralInRange<std::size_t>(0, count - 1)];
  return input.ConsumeRandomLengthString(16);
}

struct Session {
  explicit Session(FuzzedDataProvider& in) : input(in), failures(in) {}

  FuzzedDataProvider& input;
  kavu::fuzz::FailureSource failures;
  Journal journal;
  kavu::fuzz::FlakyStore store{failures, journal};
  kavu::fuzz::FlakyPort port{failures, journal};
  kavu::test::FakeWindowPlatform window;
  kavu::test::FakeHostLinkSetup hostLink;
  kavu::Form1 form{store, port, window, hostLink};
  std::vector<std::size_t> messageShownAt;  // journal length when each box was shown
  bool closed = false;
  // Where the last transmit frame written went, until a receive frame is written.
  std::optional<int> keyedRadio;

  const Entries& entries() const { return store.entries(); }
};

// --- Journal reading -------------------------------------------------------------------------

// Walks the operations that one procedure tried, in order.
class Steps {
 public:
  Steps(const Journal& journal, std::size_t from) : journal_(journal), next_(from) {}

  const kavu::fuzz::JournalEntry& expect(const std::string& what, const char* rule) {
    check(next_ < journal_.size() && journal_[next_].what == what, rule);
    return journal_[next_++];
  }
  bool nextIs(const std::string& what) const {
    return next_ < journal_.size() && journal_[next_].what == what;
  }
  std::size_t position() const { return next_; }
  void expectEnd(const char* rule) const { check(next_ == journal_.size(), rule); }

  // "PortOpen?" and the close it leads to: the close is tried when the port read open, and
  // also when the test itself failed.
  void expectCloseIfOpen() {
    const auto& test = expect("PortOpen?", "a reconfiguration first asks whether the port is open");
    if (!test.ok || test.answer)
      expect("Close", "an open port, or one whose state is unknown, is closed");
    check(!nextIs("Close"), "a port that reads closed is not closed again");
  }

 private:
  const Journal& journal_;
  std::size_t next_;
};

bool anyFailed(const Journal& journal, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (!journal[i].ok) return true;
  }
  return false;
}

// --- Store checks ----------------------------------------------------------------------------

void checkStoreChangedOnly(const Entries& before, const Entries& after,
                           const std::set<std::string>& mayChange) {
  for (const auto& [name, text] : before) {
    auto found = after.find(name);
    check(found != after.end(), "the store never loses an entry");
    if (found->second != text) check(mayChange.count(name) == 1, "only the entry meant is changed");
  }
  for (const auto& [name, text] : after) {
    if (before.count(name) == 0) check(mayChange.count(name) == 1, "only the entry meant is added");
  }
}

std::string readOr(const Entries& entries, const std::string& name, const std::string& fallback) {
  auto found = entries.find(name);
  return found == entries.end() ? fallback : found->second;
}

// --- Start-up ----------------------------------------------------------------------------------

void checkStartUpReachedItsEnd(Session& s, const Entries& before, bool exchange) {
  check(s.form.loaded(), "start-up always sets loaded");
  std::string lastPortOperation;
  for (const auto& entry : s.journal) {
    if (entry.what.rfind("read ", 0) != 0 && entry.what.rfind("write ", 0) != 0) {
      lastPortOperation = entry.what;
    }
  }
  check(lastPortOperation == "Open", "start-up always reaches its last step: opening the port");
  check(s.window.messages.empty(), "start-up shows no message");
  check(s.port.writes.empty(), "start-up sends no frame");
  check(s.form.Shape1.fillColour() == kavu::kReceiveGreen, "the indicator starts green");
  check(s.form.controllerAddress() == 224 || exchange, "the controller address is 224");
  checkStoreChangedOnly(before, s.entries(), {"icom/code", "win/min", "win/top"});
}

int findModel(int address) {
  for (std::size_t i = 0; i < kavu::layout::kRadioModels.size(); ++i) {
    if (kavu::layout::kRadioModels[i].civAddress == address) return static_cast<int>(i);
  }
  return -1;
}

int boxValue(const std::string& stored) {
  auto value = kavu::reference::toInt16(stored);
  return value && *value >= 0 && *value <= 2 ? *value : 0;
}

// Nothing failed: the window and the port are in the stored state, and the store holds what
// start-up writes.
void checkStartUpState(Session& s, const Entries& stored, bool exchange) {
  const auto read = [&](const char* name, const char* fallback) {
    return readOr(stored, name, fallback);
  };
  const int storedAddress = kavu::reference::toInt16(read("icom/code", "0")).value_or(0);
  const int radio = exchange ? 224 : storedAddress;
  const int controller = exchange ? storedAddress : 224;
  check(s.form.radioAddress() == radio && s.form.controllerAddress() == controller,
        "start-up reads the radio address (exchanged by \"*\")");
  const int model = findModel(radio);
  check(s.form.Combo2.listIndex() == model, "the model with the address is selected, if any");
  if (model < 0)
    check(s.form.Combo2.text() == kavu::reference::decimalText(radio),
          "without a model the selector shows the address");

  const std::string settings = read("com/settings", "9600,n,8,1");
  check(s.form.Text1.text() == settings, "the settings field shows the stored text");
  const auto index = kavu::reference::minusOneRounded(read("com/comport", "1"));
  const int expectedIndex = index && *index >= -1 && *index <= 3 ? *index : -1;
  check(s.form.Combo1.listIndex() == expectedIndex, "the COM-port selector shows the stored port");
  const auto number = kavu::reference::toInt16(read("com/comport", "1"));
  const int expectedNumber = number && *number >= 1 ? *number : 1;
  check(s.port.number == expectedNumber, "the port is given the stored number");
  const bool settingsValid = kavu::parseLineSettings(settings).has_value();
  check(s.port.settingsText == (settingsValid ? settings : std::string("9600,n,8,1")),
        "the port is given the field's text, or keeps its own when it refuses it");
  const bool present =
      std::count(s.port.presentPorts.begin(), s.port.presentPorts.end(), s.port.number) > 0;
  check(s.port.open == present, "the port is open unless it is missing");

  const int minimized = boxValue(read("win/min", "0"));
  const int top = boxValue(read("win/top", "0"));
  check(s.form.Check1.value() == minimized && s.form.Check2.value() == top,
        "the boxes show the stored values");
  check(s.window.minimized == (minimized != 0 && !s.window.minimizeRefused),
        "the window starts minimized exactly when Run minimized is set");
  check(s.window.topMost() == (top == 1), "the window is topmost exactly when Top is checked");

  Entries expected = stored;
  if (!exchange) expected["icom/code"] = kavu::reference::decimalText(radio);
  if (minimized != 0) expected["win/min"] = kavu::reference::decimalText(minimized);
  if (top != 0) expected["win/top"] = kavu::reference::decimalText(top);
  check(s.entries() == expected,
        "start-up writes the radio address and the boxes set, nothing else");
}

// --- Actions after start-up --------------------------------------------------------------------

struct Before {
  explicit Before(const Session& s)
      : entries(s.entries()),
        journal(s.journal.size()),
        messages(s.window.messages.size()),
        frames(s.port.writes.size()),
        colour(s.form.Shape1.fillColour()),
        closes(s.window.closeRequests) {}
  Entries entries;
  std::size_t journal;
  std::size_t messages;
  std::size_t frames;
  kavu::Colour colour;
  int closes;
};

void checkNoMessage(const Session& s, const Before& before) {
  check(s.window.messages.size() == before.messages, "no message box outside the two procedures");
}

void checkNoPortOrStore(const Session& s, const Before& before) {
  check(s.journal.size() == before.journal, "no port or store operation");
  check(s.entries() == before.entries, "the store is unchanged");
}

void comPortChange(Session& s) {
  const int index = s.input.ConsumeIntegralInRange(-2, 4);
  const Before before(s);
  const std::int16_t numberBefore = s.port.number;
  s.form.Combo1.userChose(index);
  if (index < -1 || index > 3) {
    checkNoPortOrStore(s, before);
    checkNoMessage(s, before);
    return;
  }
  Steps steps(s.journal, before.journal);
  steps.expectCloseIfOpen();
  const bool numberTaken = steps.expect("CommPort=", "the chosen number is handed to the port").ok;
  const bool numberRead = steps.expect("CommPort?", "the number is read back").ok;
  bool stored = false;
  if (numberRead) stored = steps.expect("write com/comport", "the number read back is stored").ok;
  steps.expect("Open", "the COM-port change always reopens the port");
  steps.expectEnd("the COM-port change does nothing more");

  check(s.port.number == (numberTaken ? index + 1 : numberBefore), "the port takes the number");
  const bool failed = anyFailed(s.journal, before.journal, s.journal.size());
  const std::vector<std::string> shown(s.window.messages.begin() + before.messages,
                                       s.window.messages.end());
  check(shown == (failed ? std::vector<std::string>{kComPortError} : std::vector<std::string>{}),
        "\"Com port error\" exactly when a step failed");
  if (failed) check(s.messageShownAt.back() == s.journal.size(), "the box follows the reopen");
  Entries expected = before.entries;
  if (stored) expected["com/comport"] = kavu::reference::decimalText(s.port.number);
  check(s.entries() == expected, "the COM-port change stores the number read back, nothing else");
}

void settingsEdited(Session& s) {
  const std::string text = interestingText(s.input);
  const Before before(s);
  s.form.Text1.userEdited(text);
  Steps steps(s.journal, before.journal);
  steps.expectCloseIfOpen();
  steps.expect("Settings=", "the field's text is applied");
  const bool stored = steps.expect("write com/settings", "the text is stored, valid or not").ok;
  steps.expect("Open", "the settings change always reopens the port");
  steps.expectEnd("the settings change does nothing more");
  checkNoMessage(s, before);
  Entries expected = before.entries;
  if (stored) expected["com/settings"] = text;
  check(s.entries() == expected, "the settings change stores the text, nothing else");
}

void settingsFieldLeft(Session& s) {
  const Before before(s);
  s.form.Text1.userLeft();
  Steps steps(s.journal, before.journal);
  steps.expectCloseIfOpen();
  if (steps.expect("read com/settings", "the stored settings text is read").ok) {
    steps.expect("Settings=", "the stored text is applied");
  }
  const std::size_t reopen = steps.position();
  const auto& test = steps.expect("PortOpen?", "the port is reopened only if it reads closed");
  if (!test.ok || !test.answer) steps.expect("Open", "a closed port, or one unknown, is opened");
  steps.expectEnd("leaving the field does nothing more");

  const bool failed = anyFailed(s.journal, before.journal, reopen);
  const std::vector<std::string> shown(s.window.messages.begin() + before.messages,
                                       s.window.messages.end());
  check(shown == (failed ? std::vector<std::string>{kInvalidSettings} : std::vector<std::string>{}),
        "\"Invalid comport settings\" exactly when a step before the reopen failed");
  if (failed) check(s.messageShownAt.back() == reopen, "the box comes before the reopen");
  check(s.entries() == before.entries, "leaving the field stores nothing");
}

void radioSelector(Session& s) {
  const Before before(s);
  std::string expectedText;
  if (s.input.ConsumeBool()) {
    const int index = s.input.ConsumeIntegralInRange(-1, 17);
    s.form.Combo2.userChose(index);
    if (index > 16) {
      checkNoPortOrStore(s, before);
      checkNoMessage(s, before);
      return;
    }
    expectedText = index < 0
                       ? s.form.Combo2.text()
                       : kavu::reference::decimalText(kavu::layout::kRadioModels[index].civAddress);
  } else {
    expectedText = interestingText(s.input);
    s.form.Combo2.userTyped(expectedText);
  }
  Steps steps(s.journal, before.journal);
  const bool stored = steps.expect("write icom/code", "the radio selector stores its choice").ok;
  steps.expectEnd("the radio selector does nothing more");
  checkNoMessage(s, before);
  Entries expected = before.entries;
  if (stored) expected["icom/code"] = expectedText;
  check(s.entries() == expected, "the radio selector stores the address, nothing else");
}

void optionBox(Session& s) {
  const bool top = s.input.ConsumeBool();
  const int value = s.input.ConsumeIntegralInRange(-1, 3);
  kavu::CheckBox& box = top ? static_cast<kavu::CheckBox&>(s.form.Check2) : s.form.Check1;
  const int valueBefore = box.value();
  const Before before(s);
  box.userSetValue(value);
  checkNoMessage(s, before);
  if (value < 0 || value > 2 || value == valueBefore) {
    checkNoPortOrStore(s, before);
    return;
  }
  const std::string name = top ? "win/top" : "win/min";
  Steps steps(s.journal, before.journal);
  const bool stored = steps.expect("write " + name, "a box stores its value").ok;
  steps.expectEnd("a box does nothing more with the port or the store");
  Entries expected = before.entries;
  if (stored) expected[name] = kavu::reference::decimalText(value);
  check(s.entries() == expected, "a box stores its own value, nothing else");
  if (top) check(s.window.topMost() == (value == 1), "Top is applied at once");
}

// Whether ptt's read of the radio address (the next step, if it reads the store) gave one.
bool addressReadAt(Steps& steps, const Entries& entries) {
  if (!steps.nextIs("read icom/code")) return true;  // this run's memory (the exchange switch)
  if (!steps.expect("read icom/code", "ptt reads the address").ok) return false;
  return kavu::reference::toInt16(readOr(entries, "icom/code", "0")).has_value();
}

// Where a frame goes: the address read, when it fits a byte; a keyed radio is unkeyed even when
// the store gives no address byte.
std::optional<int> destinationOf(const Session& s, bool addressRead, std::int32_t state,
                                 kavu::Colour before) {
  const int radio = s.form.radioAddress();
  if (addressRead && radio >= 0 && radio <= 255) return radio;
  if (state == 0 && before == kavu::kTransmitRed) return s.keyedRadio;
  return std::nullopt;
}

void noteFrameWritten(Session& s, int destination, std::int32_t state) {
  if (state == 1) {
    s.keyedRadio = destination;
  } else {
    s.keyedRadio.reset();
  }
}

// A transmit request by the host or by a click on the indicator.
void transmitRequest(Session& s, std::int32_t command, std::int32_t state) {
  const Before before(s);
  const bool portTookFrames = s.port.open;
  const auto addressBefore = s.form.radioAddress();
  s.form.ptt(command, state);
  checkNoMessage(s, before);
  check(s.entries() == before.entries, "ptt stores nothing");

  // The address comes from the store; in a run with the exchange switch it may still come from
  // this run's memory, which is no store operation.
  Steps steps(s.journal, before.journal);
  bool addressRead = true;
  if (steps.nextIs("read icom/code")) {
    addressRead = steps.expect("read icom/code", "ptt reads the address").ok;
    if (addressRead) {
      const auto converted = kavu::reference::toInt16(readOr(before.entries, "icom/code", "0"));
      addressRead = converted.has_value();
      check(s.form.radioAddress() == converted.value_or(addressBefore),
            "ptt reloads the address, keeping the old one when it does not convert");
    } else {
      check(s.form.radioAddress() == addressBefore, "an unreadable address keeps the old one");
    }
  }
  const int controller = s.form.controllerAddress();
  const std::optional<int> destination = destinationOf(s, addressRead, state, before.colour);
  const bool fits = destination && controller >= 0 && controller <= 255;
  const bool request = command == 0 && (state == 0 || state == 1);
  bool written = false;
  if (request && fits) {
    written = steps.expect("Output", "a transmit request writes its frame").ok;
    check(!written || portTookFrames, "a closed port takes no frame");
  }
  steps.expectEnd("ptt does nothing more with the port or the store");
  check(s.port.writes.size() == before.frames + (written ? 1 : 0), "one frame per written request");
  if (written) {
    kavu::fuzz::checkTransmitFrame(s.port.writes.back(), *destination, controller, state);
    noteFrameWritten(s, *destination, state);
    check(s.form.Shape1.fillColour() == (state == 1 ? kavu::kTransmitRed : kavu::kReceiveGreen),
          "after the frame the indicator shows its state");
  } else {
    check(s.form.Shape1.fillColour() == before.colour, "without a frame the indicator stays");
  }
  check(s.window.closeRequests == before.closes + (command == 1 ? 1 : 0),
        "only (1, any) closes the window");
  if (command == 1) s.closed = true;
}

void hostRequest(Session& s) {
  const auto value = [&] {
    return s.input.ConsumeBool() ? s.input.ConsumeIntegralInRange(-1, 2)
                                 : s.input.ConsumeIntegral<std::int32_t>();
  };
  const std::int32_t command = value();
  const std::int32_t state = value();
  transmitRequest(s, command, state);
}

void indicatorClicked(Session& s) {
  const std::int32_t state = s.form.Shape1.fillColour() == kavu::kTransmitRed ? 0 : 1;
  // The click goes through the control; the checks are those of the request it makes.
  const Before before(s);
  s.form.Label3.userClicked();
  const std::size_t frames = s.port.writes.size() - before.frames;
  check(frames <= 1, "a click sends one frame at most");
  if (frames == 1) {
    Steps steps(s.journal, before.journal);
    const bool addressRead = addressReadAt(steps, before.entries);
    const std::optional<int> destination = destinationOf(s, addressRead, state, before.colour);
    check(destination.has_value(), "a click's frame has a destination");
    kavu::fuzz::checkTransmitFrame(s.port.writes.back(), destination.value_or(-1),
                                   s.form.controllerAddress(), state);
    noteFrameWritten(s, destination.value_or(-1), state);
    check(s.form.Shape1.fillColour() == (state == 1 ? kavu::kTransmitRed : kavu::kReceiveGreen),
          "a click toggles the indicator once its frame is written");
  } else {
    check(s.form.Shape1.fillColour() == before.colour, "a click without a frame changes nothing");
  }
  checkNoMessage(s, before);
  check(s.entries() == before.entries, "a click stores nothing");
}

void moreOrLess(Session& s) {
  const Before before(s);
  s.form.Command1.userClicked();
  checkNoPortOrStore(s, before);
  checkNoMessage(s, before);
}

void dataArrived(Session& s) {
  s.port.event = s.input.ConsumeBool() ? kavu::kCommEventDataReceived
                                       : s.input.ConsumeIntegral<std::int16_t>();
  s.port.received = s.input.ConsumeBytes<std::uint8_t>(s.input.ConsumeIntegralInRange(0, 8));
  const Before before(s);
  if (s.port.onComm) s.port.onComm();
  Steps steps(s.journal, before.journal);
  const bool eventRead = steps.expect("CommEvent", "the drain reads the event").ok;
  if (eventRead && s.port.event == kavu::kCommEventDataReceived) {
    if (steps.expect("Input", "received data is read").ok) {
      check(s.port.received.empty(), "what was read is dropped");
    }
  }
  steps.expectEnd("the drain does nothing more");
  checkNoMessage(s, before);
  check(s.entries() == before.entries && s.port.writes.size() == before.frames,
        "the drain touches nothing else");
}

void windowClosing(Session& s) {
  const Before before(s);
  const bool wasRed = s.form.Shape1.fillColour() == kavu::kTransmitRed;
  s.form.Form_Closing();
  const std::size_t frames = s.port.writes.size() - before.frames;
  check(frames <= (wasRed ? 1u : 0u), "closing sends at most the receive frame, when keyed");
  if (frames == 1) {
    Steps steps(s.journal, before.journal);
    const bool addressRead = addressReadAt(steps, before.entries);
    const std::optional<int> destination = destinationOf(s, addressRead, 0, before.colour);
    check(destination.has_value(), "the receive frame at closing has a destination");
    kavu::fuzz::checkTransmitFrame(s.port.writes.back(), destination.value_or(-1),
                                   s.form.controllerAddress(), 0);
    noteFrameWritten(s, destination.value_or(-1), 0);
  }
  checkNoMessage(s, before);
  check(s.entries() == before.entries, "closing stores nothing");
  s.closed = true;
}

void runAction(Session& s) {
  switch (s.input.ConsumeIntegralInRange(0, 12)) {
    case 0:
    case 1:
      comPortChange(s);
      break;
    case 2:
    case 3:
      settingsEdited(s);
      break;
    case 4:
    case 5:
      settingsFieldLeft(s);
      break;
    case 6:
      radioSelector(s);
      break;
    case 7:
      optionBox(s);
      break;
    case 8:
      hostRequest(s);
      break;
    case 9:
      indicatorClicked(s);
      break;
    case 10:
      switch (s.input.ConsumeIntegralInRange(0, 3)) {
        case 0:
          moreOrLess(s);
          break;
        case 1:
          dataArrived(s);
          break;
        case 2:
          s.failures.setRate(s.input.ConsumeIntegral<std::uint8_t>());
          break;
        default:
          windowClosing(s);
          break;
      }
      break;
    case 11:  // a device comes or goes
      s.port.presentPorts.clear();
      for (std::int16_t n = 1; n <= 4; ++n) {
        if (s.input.ConsumeBool()) s.port.presentPorts.push_back(n);
      }
      break;
    default:
      settingsFieldLeft(s);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Session s(input);

  Entries stored;
  for (const char* name : kEntryNames) {
    if (input.ConsumeBool()) stored[name] = interestingText(input);
  }
  for (const auto& [name, text] : stored) {
    const auto slash = name.find('/');
    (void)s.store.MemoryStore::write(name.substr(0, slash), name.substr(slash + 1), text);
  }
  const std::string commandLine = input.ConsumeBool() ? "*" : interestingText(input);
  const bool exchange = commandLine == "*";
  s.port.presentPorts.clear();
  for (std::int16_t n = 1; n <= 4; ++n) {
    if (input.ConsumeIntegral<std::uint8_t>() < 224) s.port.presentPorts.push_back(n);
  }
  s.hostLink.registerFails = input.ConsumeIntegral<std::uint8_t>() >= 240;
  s.hostLink.installFails = input.ConsumeIntegral<std::uint8_t>() >= 240;
  if (input.ConsumeIntegral<std::uint8_t>() >= 240) s.window.frameWidth = std::nullopt;
  s.window.widthRefused = input.ConsumeIntegral<std::uint8_t>() >= 240;
  s.window.minimizeRefused = input.ConsumeIntegral<std::uint8_t>() >= 240;
  s.window.duringMessage = [&s] { s.messageShownAt.push_back(s.journal.size()); };
  s.failures.setRate(input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint8_t>());

  s.form.Form_Load(commandLine);
  checkStartUpReachedItsEnd(s, stored, exchange);
  if (s.failures.injected() == 0 && !s.hostLink.installFails) {
    checkStartUpState(s, stored, exchange);
  }

  for (int action = 0; action < 48 && !s.closed && input.remaining_bytes() > 0; ++action) {
    runAction(s);
    for (std::size_t i = 0; i < s.port.writes.size(); ++i) {
      check(s.port.writes[i].size() == 8, "every frame written is eight bytes");
    }
  }
  return 0;
}
