// Start-up and the three port-reconfiguration procedures against a port and a store whose
// operations fail at random. The input decides the stored entries, the command line, how often
// and which operations fail, and a sequence of user actions and host requests. Checked: start-up
// always reaches its last step; each procedure tries its steps in order, a failing test running
// the dependent step; the two message boxes appear exactly per their failure rules and nowhere
// else; the store changes only in the entry the action meant to change and never loses one;
// frames and the indicator follow `ptt`'s rules. Without failures, start-up must also bring the
// window and the port into the stored state, computed here from the reference conversions. The
// port list's rig server entries lead the route to a server (a link that the input takes down and
// brings back): its radio gets the server's PTT commands, the COM port is left alone, and a radio
// keyed elsewhere is unkeyed where it was keyed.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/form1.h"
#include "check.h"
#include "fakes/fake_window_platform.h"
#include "flaky_fakes.h"
#include "frame_check.h"
#include "link/link_choice.h"
#include "link/rig_server_link.h"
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
constexpr const char* kInvalidServerAddress =
    "Invalid rig server address: type HOST:PORT, for example 127.0.0.1:4532";

// Half the draws pick a listed text, the other half take up to 16 arbitrary characters. Once the
// input has run out ConsumeBool gives false, so the result is then an empty string.
std::string interestingText(FuzzedDataProvider& input) {
  static const char* const texts[] = {
      "0",           "1",        "2",          "3",     "4",      "5",           "-1",  " 4",
      "2.5",         "88",       "224",        "abc",   "",       "9600,n,8,1",  "0x2", "40000",
      "19200,e,7,2", "9600,n,8", "1200,N,7,1", "32767", "-32768", "0.000000001", "1.5 "};
  constexpr std::size_t count = sizeof texts / sizeof texts[0];
  if (input.ConsumeBool()) return texts[input.ConsumeIntegralInRange<std::size_t>(0, count - 1)];
  return input.ConsumeRandomLengthString(16);
}

using kavu::link::ServerAddress;

// A radio the oracle holds keyed: where its transmit command went (a COM port at its line
// settings, or a rig server, whose radio has no address here: 0), and whether its unkey is owed.
// Also what a command went to.
struct KeyedModel {
  int radio;
  std::int16_t port;
  kavu::LineSettings settings;
  bool owed;
  std::optional<ServerAddress> server = std::nullopt;
};

bool sameTarget(const KeyedModel& a, const KeyedModel& b) {
  if (a.server || b.server) return a.server == b.server;
  return a.radio == b.radio && a.port == b.port && a.settings == b.settings;
}

// The rig servers of the station, as the input has them: each takes the commands handed to its
// link while it is up, and its link reports when it goes or comes back.
class ServerLinkModel;
struct ServerStation {
  std::set<std::string> down;                     // by serverName
  std::vector<std::string> wire;                  // "rigctld 127.0.0.1:4532 T 1", in order
  std::map<std::string, ServerLinkModel*> links;  // the links the form holds now
  bool up(const ServerAddress& server) const {
    return down.count(kavu::link::serverName(server)) == 0;
  }
};

class ServerLinkModel final : public kavu::link::RigServerLink {
 public:
  ServerLinkModel(ServerAddress server, ServerStation& station)
      : server_(std::move(server)), station_(station) {
    station_.links[kavu::link::serverName(server_)] = this;
  }
  ~ServerLinkModel() override { station_.links.erase(kavu::link::serverName(server_)); }
  ServerLinkModel(const ServerLinkModel&) = delete;
  ServerLinkModel& operator=(const ServerLinkModel&) = delete;

  const ServerAddress& server() const override { return server_; }
  bool send(bool transmit) override {
    if (!station_.up(server_)) return false;
    station_.wire.push_back(kavu::link::serverName(server_) + (transmit ? " T 1" : " T 0"));
    return true;
  }
  bool working() const override { return station_.up(server_); }
  std::string whyNotWorking() const override { return working() ? "" : "gone"; }
  kavu::link::LinkProblem problem() const override {
    return working() ? kavu::link::LinkProblem::None : kavu::link::LinkProblem::NotThere;
  }
  bool settled() const override { return true; }
  std::vector<kavu::link::LinkEvent> takeEvents() override { return std::exchange(events_, {}); }
  void changed() {
    using Kind = kavu::link::LinkEvent::Kind;
    events_.push_back(
        {working() ? Kind::Working : Kind::NotWorking, whyNotWorking(), {}, problem()});
  }

 private:
  ServerAddress server_;
  ServerStation& station_;
  std::vector<kavu::link::LinkEvent> events_;
};

// Where the port leads, as the oracle follows it through an action.
struct LineModel {
  std::int16_t number;
  kavu::LineSettings settings;
};

struct Session {
  // The radios here never answer, and the window keeps no time for an answer: a close goes as
  // soon as no unkey is owed (the wait for the radio's answer is the unit tests' and the Wine
  // suite's).
  explicit Session(FuzzedDataProvider& in) : input(in), failures(in) {
    window.answerWaitRefused = true;
  }

  FuzzedDataProvider& input;
  kavu::fuzz::FailureSource failures;
  Journal journal;
  kavu::fuzz::FlakyStore store{failures, journal};
  kavu::fuzz::FlakyPort port{failures, journal};
  kavu::test::FakeWindowPlatform window;
  kavu::test::FakeHostLinkSetup hostLink;
  ServerStation servers;
  kavu::Form1 form{store, port, window, hostLink, {}, [this](const ServerAddress& server) {
                     return std::make_unique<ServerLinkModel>(server, servers);
                   }};
  std::vector<std::size_t> messageShownAt;  // journal length when each box was shown
  bool closed = false;
  // The radios a transmit frame went to and no receive frame since, in the order first keyed.
  std::vector<KeyedModel> keyed;
  std::optional<ServerAddress> chosen;  // the rig server the port list leads to
  bool closing = false;       // the window was asked to close: nothing is keyed from then on
  bool closeWaiting = false;  // and it stays, while an unkey is owed
  int closeTries = 0;

  const Entries& entries() const { return store.entries(); }
};

// --- Journal reading -------------------------------------------------------------------------

// Walks the operations that one procedure tried, in order.
class Steps {
 public:
  // `from` is the journal length taken before the action, so operations of earlier actions are
  // skipped.
  Steps(const Journal& journal, std::size_t from) : journal_(journal), next_(from) {}

  const kavu::fuzz::JournalEntry& expect(const std::string& what, const char* rule) {
    check(next_ < journal_.size() && journal_[next_].what == what, rule);
    return journal_[next_++];
  }
  bool nextIs(const std::string& what) const {
    return next_ < journal_.size() && journal_[next_].what == what;
  }
  std::size_t position() const { return next_; }
  // What is left is named on the way out, so that a failure says which operation was not due.
  void expectEnd(const char* rule) const {
    for (std::size_t i = next_; i < journal_.size(); ++i) {
      std::fprintf(stderr, "not due: %s\n", journal_[i].what.c_str());
    }
    check(next_ == journal_.size(), rule);
  }

  // "PortOpen?" and the close it leads to: the close is tried when the port read open, and
  // also when the test itself failed.
  void expectCloseIfOpen() {
    const auto& test = expect("PortOpen?", "a reconfiguration first asks whether the port is open");
    // `answer` is false for a failed test too, so `ok` has to be looked at first: a failed test
    // expects "Close", while a successful test that said false expects none.
    if (!test.ok || test.answer)
      expect("Close", "an open port, or one whose state is unknown, is closed");
    // Runs in both cases: after an expected "Close" it has moved on one entry and so also rules
    // out a second one.
    check(!nextIs("Close"), "a port that reads closed is not closed again");
  }

 private:
  const Journal& journal_;
  std::size_t next_;
};

// Covers the half-open range [from, to); an empty range has no failure. `ok` is false for an
// injected failure and for an operation that failed of itself, such as refused settings. A
// "PortOpen?" that successfully answers false is not a failure.
bool anyFailed(const Journal& journal, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (!journal[i].ok) return true;
  }
  return false;
}

// --- Store checks ----------------------------------------------------------------------------

void checkStoreChangedOnly(const Entries& before, const Entries& after,
                           const std::set<std::string>& mayChange) {
  // The first pass finds entries lost or altered, the second those added. `mayChange` is a
  // permission and not a duty: a listed entry may also stay as it was.
  for (const auto& [name, text] : before) {
    auto found = after.find(name);
    check(found != after.end(), "the store never loses an entry");
    if (found->second != text) check(mayChange.count(name) == 1, "only the entry meant is changed");
  }
  for (const auto& [name, text] : after) {
    if (before.count(name) == 0) check(mayChange.count(name) == 1, "only the entry meant is added");
  }
}

// The fallback stands in for a missing entry only; a stored text that does not convert is returned
// as it is and left to the caller's conversion.
std::string readOr(const Entries& entries, const std::string& name, const std::string& fallback) {
  auto found = entries.find(name);
  return found == entries.end() ? fallback : found->second;
}

// --- Start-up ----------------------------------------------------------------------------------

void checkStartUpReachedItsEnd(Session& s, const Entries& before, bool exchange) {
  // Holds with any mix of failures, so it asks only for what start-up must reach whatever went
  // wrong. It must run straight after Form_Load, while the journal holds nothing but start-up's
  // operations.
  check(s.form.loaded(), "start-up always sets loaded");
  std::string lastPortOperation;
  for (const auto& entry : s.journal) {
    // `rfind(prefix, 0)` matches at position 0 only, a starts-with test. Store operations are
    // passed over, so the name left at the end is that of the last port operation.
    if (entry.what.rfind("read ", 0) != 0 && entry.what.rfind("write ", 0) != 0) {
      lastPortOperation = entry.what;
    }
  }
  // The attempt counts, not its success: an "Open" that failed satisfies this as well.
  check(lastPortOperation == "Open", "start-up always reaches its last step: opening the port");
  check(s.window.messages.empty(), "start-up shows no message");
  check(s.port.writes.empty(), "start-up sends no frame");
  check(s.form.Shape1.fillColour() == kavu::kReceiveGreen, "the indicator starts green");
  check(s.form.controllerAddress() == 224 || exchange, "the controller address is 224");
  // The two "com/" entries are left out on purpose: start-up may read them but must not alter
  // them, even when a read of them failed.
  checkStoreChangedOnly(before, s.entries(), {"icom/code", "win/min", "win/top"});
}

// Gives the index of the first model with this address. The -1 for no match is also the list index
// of a selector with nothing selected, so the result can be compared with `listIndex()` directly.
int findModel(int address) {
  for (std::size_t i = 0; i < kavu::layout::kRadioModels.size(); ++i) {
    if (kavu::layout::kRadioModels[i].civAddress == address) return static_cast<int>(i);
  }
  return -1;
}

// A check box holds 0, 1 or 2; a text that does not convert or lies outside that range, such as
// "88", counts as 0.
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

  std::string settings = read("com/settings", "9600,n,8,1");
  if (settings.size() > 64) settings = "9600,n,8,1";  // longer than any valid text
  check(s.form.Text1.text() == settings, "the settings field shows the stored text");
  const auto index = kavu::reference::comPortListIndex(read("com/comport", "1"));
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
        commands(s.servers.wire.size()),
        field(s.form.Text1.text()),
        colour(s.form.Shape1.fillColour()),
        closes(s.window.closeRequests),
        line{s.port.number,
             kavu::parseLineSettings(s.port.settingsText).value_or(kavu::LineSettings{})} {}
  Entries entries;
  std::size_t journal;
  std::size_t messages;
  std::size_t frames;
  std::size_t commands;  // on the rig servers' wire
  std::string field;     // the settings field's text
  kavu::Colour colour;
  int closes;
  LineModel line;  // where the port led before the action
};

void checkNoMessage(const Session& s, const Before& before) {
  check(s.window.messages.size() == before.messages, "no message box outside the two procedures");
}

void checkNoPortOrStore(const Session& s, const Before& before) {
  // Comparing lengths is enough, because the fakes journal reads and failed attempts too, not just
  // operations that had an effect.
  check(s.journal.size() == before.journal, "no port or store operation");
  check(s.entries() == before.entries, "the store is unchanged");
}

// One wish carried by the serial link, as the journal shows it: it asks the port where it leads,
// writes the frame there when that is the wish's route, and otherwise runs an errand on the port
// itself (no errand ports here): the keyed route for the frame, then the port's own again. True
// when the frame went out.
bool expectSend(Steps& steps, LineModel& line, std::int16_t port,
                const kavu::LineSettings& settings) {
  if (!steps.expect("CommPort?", "a wish asks the port where it leads").ok) return false;
  if (line.number == port && line.settings == settings) {
    return steps.expect("Output", "a wish for the port's own route is written").ok;
  }
  const LineModel back = line;
  const auto& test = steps.expect("PortOpen?", "an errand asks whether the port is open");
  const bool wasOpen = test.ok && test.answer;
  if (wasOpen && !steps.expect("Close", "an errand closes the open port first").ok) return false;
  bool sent = false;
  if (steps.expect("CommPort=", "an errand sets the keyed port").ok) {
    line.number = port;
    if (steps.expect("Settings=", "and the keyed line settings").ok) {
      line.settings = settings;
      if (steps.expect("Open", "and opens it").ok) {
        sent = steps.expect("Output", "and writes the frame").ok;
      }
    }
  }
  steps.expect("Close", "an errand always closes the keyed route");
  if (steps.expect("CommPort=", "and sets the port back").ok) {
    line.number = back.number;
    if (steps.expect("Settings=", "and its line settings").ok) {
      line.settings = back.settings;
      if (wasOpen) steps.expect("Open", "and opens it again if it was open");
    }
  }
  return sent;
}

// A wish by its route: to a rig server through its link (no port operation), else on the port.
bool expectSendTo(const Session& s, Steps& steps, LineModel& line, const KeyedModel& to) {
  if (to.server) return s.servers.up(*to.server);
  return expectSend(steps, line, to.port, to.settings);
}

// Every keyed radio that owes its unkey, in the order keyed, is sent it; those whose command went
// out are keyed no more. The radios it went out to.
std::vector<KeyedModel> expectOwedSent(Session& s, Steps& steps, LineModel& line) {
  std::vector<KeyedModel> sent;
  std::vector<KeyedModel> left;
  for (const KeyedModel& keyed : s.keyed) {
    if (keyed.owed && expectSendTo(s, steps, line, keyed)) {
      sent.push_back(keyed);
    } else {
      left.push_back(keyed);
    }
  }
  s.keyed = left;
  return sent;
}

std::vector<KeyedModel> expectReleaseWhere(Session& s, Steps& steps, LineModel& line,
                                           const std::function<bool(const KeyedModel&)>& leaving) {
  bool any = false;
  for (KeyedModel& keyed : s.keyed) {
    if (!leaving(keyed)) continue;
    keyed.owed = true;
    any = true;
  }
  return any ? expectOwedSent(s, steps, line) : std::vector<KeyedModel>{};
}

void append(std::vector<KeyedModel>& to, const std::vector<KeyedModel>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

bool anyOwed(const Session& s) {
  return std::any_of(s.keyed.begin(), s.keyed.end(), [](const KeyedModel& k) { return k.owed; });
}

// Before a change of the COM port's route: with a radio keyed, the port is asked where it leads,
// and the radios the change leads away from (a server's among them) are sent their unkey first.
std::vector<KeyedModel> expectReleaseBeforeRoute(Session& s, Steps& steps, LineModel& line,
                                                 std::optional<std::int16_t> port,
                                                 const std::optional<std::string>& settings) {
  if (s.keyed.empty()) return {};
  std::optional<LineModel> next;
  if (steps.expect("CommPort?", "with a radio keyed, a change asks where the port leads").ok) {
    next = line;
    if (port && *port > 0) next->number = *port;
    if (settings) {
      if (auto parsed = kavu::parseLineSettings(*settings)) next->settings = *parsed;
    }
  }
  return expectReleaseWhere(s, steps, line, [&](const KeyedModel& k) {
    return k.server || !next || k.port != next->number || k.settings != next->settings;
  });
}

// The commands an action sent, in order: frames on the port for a COM port's radios, the
// server's PTT command on its wire for a rig server's, and nothing else on either.
void checkCommandsSent(const Session& s, const Before& before, const std::vector<KeyedModel>& sent,
                       std::int32_t state) {
  std::size_t frame = before.frames;
  std::size_t command = before.commands;
  for (const KeyedModel& to : sent) {
    if (to.server) {
      const std::string expected = kavu::link::serverName(*to.server) + (state ? " T 1" : " T 0");
      check(command < s.servers.wire.size() && s.servers.wire[command] == expected,
            "a rig server's radio is sent the server's PTT command");
      ++command;
      continue;
    }
    check(frame < s.port.writes.size(), "the frames expected");
    if (frame < s.port.writes.size()) {
      kavu::fuzz::checkTransmitFrame(s.port.writes[frame], to.radio, s.form.controllerAddress(),
                                     state);
    }
    ++frame;
  }
  check(s.port.writes.size() == frame, "the frames expected, no others");
  check(s.servers.wire.size() == command, "the server commands expected, no others");
}

// The unkeys a change sent before it applied: their commands, and the indicator after them.
void checkReleased(const Session& s, const Before& before, const std::vector<KeyedModel>& radios) {
  checkCommandsSent(s, before, radios, 0);
  if (!radios.empty()) {
    check(
        s.form.Shape1.fillColour() == (s.keyed.empty() ? kavu::kReceiveGreen : kavu::kTransmitRed),
        "after the unkeys the indicator shows whether a radio is still keyed");
  }
}

ServerAddress expectedUsualServer(kavu::link::LinkKind kind) {
  // The servers' usual ports, as their manuals give them.
  const std::uint16_t port = kind == kavu::link::LinkKind::Flrig ? 12345 : 4532;
  return {kind, "127.0.0.1", port};
}

// The settings field's text as the chosen server's HOST:PORT, if it reads whole.
std::optional<ServerAddress> typedServer(const Session& s, const std::string& text) {
  const bool flrig = s.chosen->kind == kavu::link::LinkKind::Flrig;
  const kavu::link::LinkChoice typed =
      kavu::link::parseLinkChoice((flrig ? "flrig:" : "rigctld:") + text);
  if (!typed.problem.empty() || typed.kind != s.chosen->kind) return std::nullopt;
  return typed.server;
}

// A rig server chosen: the radios keyed elsewhere are unkeyed first, the COM port is closed for
// the server and the link stored. The same server again changes nothing.
std::vector<KeyedModel> expectUseServer(Session& s, Steps& steps, LineModel& line,
                                        const ServerAddress& server, Entries& expected) {
  if (s.chosen == server) return {};
  const std::vector<KeyedModel> sent =
      expectReleaseWhere(s, steps, line, [&](const KeyedModel& k) { return k.server != server; });
  steps.expect("Close", "the COM port is closed for the server");
  if (steps.expect("write com/link", "the server chosen is stored").ok) {
    expected["com/link"] = kavu::link::linkText(server);
  }
  s.chosen = server;
  return sent;
}

// Back from a rig server to the COM port `port`: the radios the change leads away from are
// unkeyed, the link is stored, and the field shows the stored line settings again, which its
// change handling applies as if typed.
std::vector<KeyedModel> expectLeaveServer(Session& s, Steps& steps, LineModel& line,
                                          const Before& before, std::int16_t port,
                                          Entries& expected) {
  std::vector<KeyedModel> sent;
  if (!s.keyed.empty()) {
    std::optional<LineModel> next;
    if (steps.expect("CommPort?", "with a radio keyed, leaving a server asks where the port leads")
            .ok) {
      next = LineModel{port, line.settings};
    }
    sent = expectReleaseWhere(s, steps, line, [&](const KeyedModel& k) {
      return k.server || !next || k.port != next->number || k.settings != next->settings;
    });
  }
  if (steps.expect("write com/link", "the COM port is stored as the link").ok) {
    expected["com/link"] = "";
  }
  s.chosen.reset();
  // A store that cannot be read gives the settings the port kept, never the default over the
  // user's.
  std::string settings = kavu::lineSettingsText(line.settings);
  if (steps.expect("read com/settings", "the line settings are read for the field").ok) {
    settings = readOr(before.entries, "com/settings", "9600,n,8,1");
  }
  if (settings == before.field) return sent;
  append(sent, expectReleaseBeforeRoute(s, steps, line, std::nullopt, settings));
  steps.expectCloseIfOpen();
  if (steps.expect("Settings=", "the field's text is applied").ok) {
    line.settings = kavu::parseLineSettings(settings).value_or(line.settings);
  }
  if (steps.expect("write com/settings", "and stored").ok) expected["com/settings"] = settings;
  steps.expect("Open", "and the port reopened");
  return sent;
}

void serverEntryChosen(Session& s, const Before& before, kavu::link::LinkKind kind) {
  Steps steps(s.journal, before.journal);
  if (s.chosen && s.chosen->kind == kind) {
    checkNoPortOrStore(s, before);
    checkNoMessage(s, before);
    return;
  }
  const ServerAddress server = expectedUsualServer(kind);
  LineModel line = before.line;
  Entries expected = before.entries;
  const std::vector<KeyedModel> sent = expectUseServer(s, steps, line, server, expected);
  steps.expectEnd("choosing a rig server does nothing more");
  checkReleased(s, before, sent);
  checkNoMessage(s, before);
  check(s.entries() == expected, "choosing a rig server stores the link, nothing else");
  check(s.form.Text1.text() == kavu::link::endpointText(server),
        "the settings field shows the server's HOST:PORT");
}

// A COM port or a rig server chosen in the port list, or an index the list does not have.
void comPortChange(Session& s) {
  const int drawn = s.input.ConsumeIntegralInRange(-2, 6);
  const int index = drawn == 6 ? 99 : drawn;  // past the list's end
  const Before before(s);
  s.form.Combo1.userChose(index);
  if (index < -1 || index > 5) {
    checkNoPortOrStore(s, before);
    checkNoMessage(s, before);
    return;
  }
  if (index >= 4) {
    serverEntryChosen(s, before,
                      index == 4 ? kavu::link::LinkKind::Rigctld : kavu::link::LinkKind::Flrig);
    return;
  }
  Steps steps(s.journal, before.journal);
  LineModel line = before.line;
  const auto port = static_cast<std::int16_t>(index + 1);
  Entries expected = before.entries;
  std::vector<KeyedModel> released;
  if (s.chosen) released = expectLeaveServer(s, steps, line, before, port, expected);
  append(released, expectReleaseBeforeRoute(s, steps, line, port, std::nullopt));
  checkReleased(s, before, released);
  const std::int16_t numberBeforeChange = s.port.number;
  const std::size_t reconfigured = steps.position();  // the unkeys before are no step of it
  steps.expectCloseIfOpen();
  const bool numberTaken = steps.expect("CommPort=", "the chosen number is handed to the port").ok;
  const bool numberRead = steps.expect("CommPort?", "the number is read back").ok;
  bool stored = false;
  if (numberRead) stored = steps.expect("write com/comport", "the number read back is stored").ok;
  steps.expect("Open", "the COM-port change always reopens the port");
  steps.expectEnd("the COM-port change does nothing more");

  check(s.port.number == (numberTaken ? index + 1 : numberBeforeChange),
        "the port takes the number");
  const bool failed = anyFailed(s.journal, reconfigured, s.journal.size());
  const std::vector<std::string> shown(s.window.messages.begin() + before.messages,
                                       s.window.messages.end());
  check(shown == (failed ? std::vector<std::string>{kComPortError} : std::vector<std::string>{}),
        "\"Com port error\" exactly when a step failed");
  if (failed) check(s.messageShownAt.back() == s.journal.size(), "the box follows the reopen");
  if (stored) expected["com/comport"] = kavu::reference::decimalText(s.port.number);
  check(s.entries() == expected, "the COM-port change stores the number read back, nothing else");
}

void settingsEdited(Session& s) {
  const std::string text = interestingText(s.input);
  const Before before(s);
  s.form.Text1.userEdited(text);
  Steps steps(s.journal, before.journal);
  LineModel line = before.line;
  if (s.chosen) {
    // A rig server's HOST:PORT: only a whole one is taken, as the server chosen.
    Entries expected = before.entries;
    std::vector<KeyedModel> sent;
    if (const auto typed = typedServer(s, text)) {
      sent = expectUseServer(s, steps, line, *typed, expected);
    }
    steps.expectEnd("a server's address typed does nothing more");
    checkReleased(s, before, sent);
    checkNoMessage(s, before);
    check(s.entries() == expected, "a server's address typed stores the link, nothing else");
    return;
  }
  checkReleased(s, before, expectReleaseBeforeRoute(s, steps, line, std::nullopt, text));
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
  if (s.chosen) {
    // A server's address that does not read whole is refused, and the one in use shown again.
    const bool whole = typedServer(s, before.field).has_value();
    checkNoPortOrStore(s, before);
    const std::vector<std::string> shown(s.window.messages.begin() + before.messages,
                                         s.window.messages.end());
    check(shown == (whole ? std::vector<std::string>{}
                          : std::vector<std::string>{kInvalidServerAddress}),
          "\"Invalid rig server address\" exactly when the field does not read whole");
    if (!whole) {
      check(s.form.Text1.text() == kavu::link::endpointText(*s.chosen),
            "the field shows the server in use again");
    }
    return;
  }
  if (!s.keyed.empty()) {
    std::optional<std::string> storedSettings;
    if (steps.expect("read com/settings", "with a radio keyed, the text to apply is read").ok) {
      storedSettings = readOr(before.entries, "com/settings", "9600,n,8,1");
    }
    LineModel line = before.line;
    checkReleased(s, before,
                  expectReleaseBeforeRoute(s, steps, line, std::nullopt, storedSettings));
  }
  const std::size_t reconfigured = steps.position();
  steps.expectCloseIfOpen();
  if (steps.expect("read com/settings", "the stored settings text is read").ok) {
    steps.expect("Settings=", "the stored text is applied");
  }
  const std::size_t reopen = steps.position();
  const auto& test = steps.expect("PortOpen?", "the port is reopened only if it reads closed");
  if (!test.ok || !test.answer) steps.expect("Open", "a closed port, or one unknown, is opened");
  steps.expectEnd("leaving the field does nothing more");

  const bool failed = anyFailed(s.journal, reconfigured, reopen);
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
  LineModel line = before.line;
  const auto address = kavu::reference::toInt16(expectedText);
  const std::optional<int> radio =
      address && *address >= 0 && *address <= 255 ? std::optional<int>(*address) : std::nullopt;
  // A rig server knows its radio: only a COM port's radios are left by another address.
  checkReleased(s, before, expectReleaseWhere(s, steps, line, [&](const KeyedModel& k) {
                  return !k.server && (!radio || k.radio != *radio);
                }));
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
  // Setting a box to the value it already has must cause no store operation, so the old value is
  // needed to tell a change from a repeat.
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
  // Not tied to `stored`: the window must follow the box even when the write failed. The value 2
  // is a change too, but takes the window out of topmost.
  if (top) check(s.window.topMost() == (value == 1), "Top is applied at once");
}

// Whether ptt's read of the radio address (the next step, if it reads the store) gave one.
bool addressReadAt(Steps& steps, const Entries& entries) {
  if (!steps.nextIs("read icom/code")) return true;  // this run's memory (the exchange switch)
  if (!steps.expect("read icom/code", "ptt reads the address").ok) return false;
  // A read that worked still gives no address when the text does not convert; a missing entry
  // counts as "0", which does.
  return kavu::reference::toInt16(readOr(entries, "icom/code", "0")).has_value();
}

// ptt once it has read the address: the commands it sends, as the journal shows them. A transmit
// goes where the store and the link lead now; a receive goes to every keyed radio where it was
// keyed, and only while none is keyed where a transmit would go.
std::vector<KeyedModel> expectPtt(Session& s, Steps& steps, LineModel line, bool addressRead,
                                  std::int32_t command, std::int32_t state) {
  if (command != 0 || (state != 0 && state != 1)) return {};
  if (state == 0 && !s.keyed.empty()) {
    for (KeyedModel& keyed : s.keyed) keyed.owed = true;
    return expectOwedSent(s, steps, line);
  }
  if (state == 1 && s.closing) return {};
  // The route first: a rig server's is known without the port, and no address goes with the
  // command; the COM port is asked where it leads.
  std::optional<KeyedModel> target;
  if (s.chosen) {
    target = KeyedModel{0, 0, {}, false, s.chosen};
  } else {
    const int radio = s.form.radioAddress();
    const int controller = s.form.controllerAddress();
    const bool addressable =
        addressRead && radio >= 0 && radio <= 255 && controller >= 0 && controller <= 255;
    if (steps.expect("CommPort?", "a request asks for the route").ok && addressable) {
      target = KeyedModel{radio, line.number, line.settings, false};
    }
  }
  if (state == 1) {
    for (KeyedModel& keyed : s.keyed) {
      if (!target || sameTarget(keyed, *target)) keyed.owed = false;  // the last wish: transmit
    }
  }
  if (!target || !expectSendTo(s, steps, line, *target)) return {};
  if (state == 1) {
    auto found = std::find_if(s.keyed.begin(), s.keyed.end(),
                              [&](const KeyedModel& k) { return sameTarget(k, *target); });
    if (found == s.keyed.end()) {
      s.keyed.push_back(*target);
    } else {
      *found = *target;
    }
  }
  return {*target};
}

// The commands an action sent (state 0 or 1, to these radios, in order) and the indicator after
// them: red after a transmit command, else red while a radio is keyed; unchanged without one.
void checkFramesSent(const Session& s, const Before& before, const std::vector<KeyedModel>& radios,
                     std::int32_t state) {
  checkCommandsSent(s, before, radios, state);
  if (radios.empty()) {
    check(s.form.Shape1.fillColour() == before.colour, "without a command the indicator stays");
  } else if (state == 1) {
    check(s.form.Shape1.fillColour() == kavu::kTransmitRed, "after a transmit command it is red");
  } else {
    check(
        s.form.Shape1.fillColour() == (s.keyed.empty() ? kavu::kReceiveGreen : kavu::kTransmitRed),
        "after receive commands the indicator shows whether a radio is still keyed");
  }
}

void windowClosing(Session& s);

// A transmit request by the host or by a click on the indicator.
void transmitRequest(Session& s, std::int32_t command, std::int32_t state) {
  const Before before(s);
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
  const std::vector<KeyedModel> sent =
      expectPtt(s, steps, before.line, addressRead, command, state);
  steps.expectEnd("ptt does nothing more with the port or the store");
  checkFramesSent(s, before, sent, state);
  check(s.form.receiveOwed() == anyOwed(s), "an unkey is owed exactly when the oracle owes one");
  check(s.window.closeRequests == before.closes + (command == 1 ? 1 : 0),
        "only (1, any) closes the window");
  if (command == 1) windowClosing(s);  // the close the window then carries out
}

void hostRequest(Session& s) {
  // Half the values come from -1 to 2, around the numbers that mean something; full-range 32-bit
  // values alone would hardly ever hit them.
  const auto value = [&] {
    return s.input.ConsumeBool() ? s.input.ConsumeIntegralInRange(-1, 2)
                                 : s.input.ConsumeIntegral<std::int32_t>();
  };
  // Two statements fix the order of the draws. As arguments of one call they could be evaluated in
  // either order, and an input would mean different things on different compilers.
  const std::int32_t command = value();
  const std::int32_t state = value();
  transmitRequest(s, command, state);
}

void indicatorClicked(Session& s) {
  const std::int32_t state = s.form.Shape1.fillColour() == kavu::kTransmitRed ? 0 : 1;
  // The click goes through the control; the checks are those of the request it makes.
  const Before before(s);
  s.form.Label3.userClicked();
  Steps steps(s.journal, before.journal);
  const bool addressRead = addressReadAt(steps, before.entries);
  const std::vector<KeyedModel> sent = expectPtt(s, steps, before.line, addressRead, 0, state);
  steps.expectEnd("a click does nothing more with the port or the store");
  checkFramesSent(s, before, sent, state);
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
  // Event and received bytes are put straight into the fake, which journals nothing; the
  // operations checked below all come from the form's handler.
  s.port.event = s.input.ConsumeBool() ? kavu::kCommEventDataReceived
                                       : s.input.ConsumeIntegral<std::int16_t>();
  s.port.received = s.input.ConsumeBytes<std::uint8_t>(s.input.ConsumeIntegralInRange(0, 8));
  const Before before(s);
  // An empty std::function would throw when called, hence the test. If no handler were set, the
  // "CommEvent" expected next would be missing and the check would report it.
  if (s.port.onComm) s.port.onComm();
  Steps steps(s.journal, before.journal);
  const bool eventRead = steps.expect("CommEvent", "the drain reads the event").ok;
  // Input is read only when the event was read and says that data came; any other event, or a
  // failed read, must end the drain at once.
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

// The window asked to close: every keyed radio is unkeyed first; while an unkey is owed the window
// stays, and keys nothing more.
void windowClosing(Session& s) {
  const Before before(s);
  const bool mayGo = s.form.Form_Closing();
  Steps steps(s.journal, before.journal);
  LineModel line = before.line;
  s.closing = true;
  std::vector<KeyedModel> sent;
  if (!s.closeWaiting || !s.keyed.empty()) {
    sent = expectReleaseWhere(s, steps, line, [](const KeyedModel&) { return true; });
  }
  steps.expectEnd("closing does nothing more with the port or the store");
  checkFramesSent(s, before, sent, 0);
  check(mayGo == s.keyed.empty(), "the window goes once no radio is keyed");
  checkNoMessage(s, before);
  check(s.entries() == before.entries, "closing stores nothing");
  if (mayGo) {
    s.closed = true;
  } else {
    s.closeWaiting = true;
  }
}

// The owed-receive timer's tick (or a rig server back in reach, `retry`): the owed unkeys go out
// again; a close that waited for them goes on once none is owed, and the operator is told after a
// few tries.
void owedReceiveTick(Session& s, const std::function<void()>& retry) {
  const Before before(s);
  const std::size_t noticesBefore = s.window.notices.size();
  retry();
  Steps steps(s.journal, before.journal);
  LineModel line = before.line;
  const std::vector<KeyedModel> sent =
      anyOwed(s) ? expectOwedSent(s, steps, line) : std::vector<KeyedModel>{};
  steps.expectEnd("a tick sends the owed unkeys and nothing else");
  checkFramesSent(s, before, sent, 0);
  checkNoMessage(s, before);
  if (!s.closeWaiting) {
    check(s.window.closeRequests == before.closes, "a tick closes nothing");
    return;
  }
  ++s.closeTries;
  if (!anyOwed(s)) {
    check(s.window.closeRequests == before.closes + 1, "the waiting close goes on once paid");
    s.closeWaiting = false;
    check(s.form.Form_Closing(), "and the window may go");
    s.closed = true;
    return;
  }
  check(s.window.notices.size() ==
            noticesBefore + (s.closeTries == kavu::Form1::kCloseTriesBeforeNotice ? 1 : 0),
        "the operator is told once, after a few tries");
}

// A rig server the station knows (the one chosen, or one a radio is keyed through) goes away or
// comes back. Back in reach it is sent what is owed at once, as at a tick of the timer.
void serverGoesOrComes(Session& s) {
  std::vector<ServerAddress> known;
  if (s.chosen) known.push_back(*s.chosen);
  for (const KeyedModel& keyed : s.keyed) {
    if (keyed.server) known.push_back(*keyed.server);
  }
  if (known.empty()) return;
  const ServerAddress server =
      known[s.input.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
  const std::string name = kavu::link::serverName(server);
  const bool back = !s.servers.up(server);
  if (back) {
    s.servers.down.erase(name);
  } else {
    s.servers.down.insert(name);
  }
  const auto link = s.servers.links.find(name);
  if (link != s.servers.links.end()) link->second->changed();
  if (back && link != s.servers.links.end() && anyOwed(s)) {
    owedReceiveTick(s, [&] { s.form.rigServerEvents(); });
    return;
  }
  const Before before(s);
  s.form.rigServerEvents();
  checkNoPortOrStore(s, before);
  checkNoMessage(s, before);
  checkFramesSent(s, before, {}, 0);
  // The server's news also lets a close go on that waited for unkeys sent meanwhile.
  const bool closes = s.closeWaiting && !anyOwed(s);
  check(s.window.closeRequests == before.closes + (closes ? 1 : 0),
        "the server's news closes a window only once nothing is owed");
  if (closes) {
    s.closeWaiting = false;
    check(s.form.Form_Closing(), "and the window may go");
    s.closed = true;
  }
}

void runAction(Session& s) {
  const int which = s.input.ConsumeIntegralInRange(0, 14);
  switch (which) {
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
    case 12:
      owedReceiveTick(s, [&s] { s.form.retryOwedReceive(); });
      break;
    case 13:
      serverGoesOrComes(s);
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

// Order matters here: the store is seeded and the surroundings are chosen first, the failure rate
// last, then Form_Load runs and is checked before any action. All state lives in the local
// Session, so one input leaves nothing behind for the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Session s(input);

  Entries stored;
  // Each entry is missing in about half the runs, which exercises the defaults. `stored` is kept
  // unchanged as the picture of the store before start-up.
  for (const char* name : kEntryNames) {
    if (input.ConsumeBool()) stored[name] = interestingText(input);
  }
  for (const auto& [name, text] : stored) {
    // "com/comport" splits into section "com" and key "comport". The qualified call goes past
    // FlakyStore, so seeding cannot fail, draws no byte and leaves the journal empty for start-up.
    const auto slash = name.find('/');
    (void)s.store.MemoryStore::write(name.substr(0, slash), name.substr(slash + 1), text);
  }
  const std::string commandLine = input.ConsumeBool() ? "*" : interestingText(input);
  // Compared afresh and not taken from the bool above, because the random text can turn out to be
  // "*" too.
  const bool exchange = commandLine == "*";
  s.port.presentPorts.clear();
  for (std::int16_t n = 1; n <= 4; ++n) {
    // A port is present for 224 of 256 byte values, or 7 in 8. The 240 limits below make a refusal
    // happen for 16 of 256, or 1 in 16. An input that has run out gives 0: all ports present and
    // nothing refused.
    if (input.ConsumeIntegral<std::uint8_t>() < 224) s.port.presentPorts.push_back(n);
  }
  s.hostLink.registerFails = input.ConsumeIntegral<std::uint8_t>() >= 240;
  s.hostLink.installFails = input.ConsumeIntegral<std::uint8_t>() >= 240;
  if (input.ConsumeIntegral<std::uint8_t>() >= 240) s.window.frameWidth = std::nullopt;
  s.window.widthRefused = input.ConsumeIntegral<std::uint8_t>() >= 240;
  s.window.minimizeRefused = input.ConsumeIntegral<std::uint8_t>() >= 240;
  // Must be in place before Form_Load. It runs while a box is being shown, so the length it
  // records excludes whatever the form tries afterwards.
  s.window.duringMessage = [&s] { s.messageShownAt.push_back(s.journal.size()); };
  // Half the runs have no failures at all, so that the exact start-up state is checked often. As
  // an example of a rate, 64 makes drawn bytes from 192 up fail, a quarter of the operations.
  s.failures.setRate(input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint8_t>());

  s.form.Form_Load(commandLine);
  checkStartUpReachedItsEnd(s, stored, exchange);
  // Asks for failures that happened, not for a rate of 0: a run with a nonzero rate also qualifies
  // if nothing was hit during start-up. A failed `registerFails` or a refused width does not
  // exclude the run, so the stored state must come through those as well.
  if (s.failures.injected() == 0 && !s.hostLink.installFails) {
    checkStartUpState(s, stored, exchange);
  }

  // At most 48 actions, fewer when the form closes or the input is used up; an exhausted input
  // would only repeat the action for 0.
  for (int action = 0; action < 48 && !s.closed && input.remaining_bytes() > 0; ++action) {
    runAction(s);
    // Goes over all frames since the start after each action, and so covers frames from actions
    // that do not look at frame contents themselves.
    for (std::size_t i = 0; i < s.port.writes.size(); ++i) {
      check(s.port.writes[i].size() == 8, "every frame written is eight bytes");
    }
  }
  return 0;
}
