// What kavu-probe says and stores: the radio line, the port messages, the exit status, --save
// (exactly three entries, and only for exactly one radio), the JSON form, and README.md's address
// table against the table the probe names models from.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/known_radios.h"
#include "console_text.h"
#include "probe_args.h"
#include "report.h"
#include "server_probe.h"
#include "settings/memory_store.h"

namespace kavu::probe {
namespace {

// In order: port, baud rate, address, ID, answer to the transmit-state read, transmitting now. The
// last field, everyAddress, keeps its default unless a row gives a seventh value.
const FoundRadio kIc7300{3, 19200, 0x94, 0x94, TransmitCommand::Takes, false};

struct LineCase {
  FoundRadio radio;
  const char* line;
};

// The model is named from the ID when the radio gave one, otherwise from its address: 0x42 with ID
// 0x94 is an IC-7300 whose address was changed, 0x04 without an ID is an IC-735. A device that
// answers every address is the exception: its address proves nothing, so without an ID no model is
// named, even at 0x94.
TEST(ProbeReport, OneLinePerRadio) {
  const std::vector<LineCase> cases = {
      {kIc7300, "COM3   19200 baud   address 0x94 (148)   IC-7300   transmit command: yes"},
      {{12, 9600, 0x04, std::nullopt, TransmitCommand::RefusesNg, false},
       "COM12   9600 baud   address 0x04 (4)   IC-735   transmit command: no, it answers NG "
       "(key it by its PTT line)"},
      {{1, 1200, 0x22, std::nullopt, TransmitCommand::NoAnswer, false},
       "COM1   1200 baud   address 0x22 (34)   IC-471   transmit command: no answer (it may not "
       "have one; key it by its PTT line)"},
      {{3, 115200, 0x42, 0x94, TransmitCommand::Takes, true},
       "COM3   115200 baud   address 0x42 (66)   IC-7300 (address changed from 0x94)   transmit "
       "command: yes (transmitting now)"},
      {{3, 19200, 0xC0, 0xC0, TransmitCommand::Takes, false},
       "COM3   19200 baud   address 0xC0 (192)   unknown model   transmit command: yes"},
      {{3, 19200, 0x94, 0x94, TransmitCommand::Takes, false, true},
       "COM3   19200 baud   one device that answers every address, ID 0x94 (IC-7300), reached at "
       "address 0x94 (148)   transmit command: yes"},
      {{3, 9600, 0x94, std::nullopt, TransmitCommand::NotAsked, false, true},
       "COM3   9600 baud   one device that answers every address, no ID, reached at address 0x94 "
       "(148)   transmit command: not asked (the search was stopped)"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(radioLine(c.radio), c.line);
}

std::vector<std::string> wordsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> words;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
  }
  return words;
}

TEST(ConsoleText, BreaksBetweenWordsAndKeepsTheIndent) {
  struct Case {
    const char* text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"short enough", 12, {"short enough"}},
      {"one two three", 8, {"one two", "  three"}},
      {"  - a rate from 300 to 115200, or Auto",
       24,
       {"  - a rate from 300 to", "    115200, or Auto"}},
      {"    indented text here", 16, {"    indented", "    text here"}},
      {"COM3   19200 baud   address", 18, {"COM3   19200 baud", "  address"}},
      {"a C:\\a\\very\\long\\path b", 8, {"a", "  C:\\a\\very\\long\\path", "  b"}},
      {"first\nsecond line", 6, {"first", "second", "  line"}},
      {"", 10, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(consoleLines(c.text, c.width), c.lines) << c.text;
}

// Every text kavu-probe prints for people fits an 80-column console, broken between words only
// (the JSON form is for scripts and keeps its lines).
TEST(ProbeReport, EveryTextFitsTheConsole) {
  std::vector<std::string> texts{std::string(helpText()),
                                 "The search was stopped (Ctrl+C) before it ended.",
                                 "Press Enter to close this window."};
  const std::vector<FoundRadio> radios = {
      kIc7300,
      {12, 115200, 0x04, std::nullopt, TransmitCommand::RefusesNg, false},
      {100, 1200, 0x22, std::nullopt, TransmitCommand::NoAnswer, false},
      {3, 115200, 0x42, 0x94, TransmitCommand::Takes, true},
      {255, 115200, 0xDF, 0x94, TransmitCommand::NotAsked, true, true},
      {255, 115200, 0xDF, std::nullopt, TransmitCommand::NoAnswer, false, true},
  };
  for (const FoundRadio& radio : radios) texts.push_back(radioLine(radio));
  using Outcome = PortReport::Outcome;
  for (Outcome outcome :
       {Outcome::Searched, Outcome::InUse, Outcome::NotFound, Outcome::DeviceMissing,
        Outcome::CannotOpen, Outcome::LineFailed, Outcome::Stopped}) {
    const PortReport port{255,
                          outcome,
                          "The system cannot find the file specified.",
                          true,
                          std::vector<std::uint32_t>(kBaudRates.begin(), kBaudRates.end()),
                          true};
    for (const std::string& line : portLines(port, false)) texts.push_back(line);
  }
  const SearchResult none{{}, {}, false};
  const SearchResult empty{{}, {PortReport{3}}, false};
  const SearchResult stray{{}, {PortReport{3, Outcome::Searched, "", false, {}, true}}, false};
  const SearchResult one{{radios[0]}, {PortReport{3}}, false};
  const SearchResult several{{radios[0], radios[3], radios[1]}, {PortReport{3}}, false};
  for (const SearchResult& result : {none, empty, stray}) {
    for (const std::string& line : nothingFoundLines(result)) texts.push_back(line);
  }
  MemoryStore store;
  for (const SearchResult& result : {none, one, several}) {
    const SaveOutcome save = saveFound(result, store);
    texts.push_back(save.message);
    for (const auto& saved : {std::optional<SaveOutcome>{}, std::optional(save)}) {
      if (auto next = nextStepLine(result, saved)) texts.push_back(*next);
    }
  }
  const std::vector<std::vector<std::string_view>> wrongArguments = {
      {"--port", "COM3x"},
      {"--baud", "12345"},
      {"--address", "0x100"},
      {"--all", "--address", "4"},
      {"--port"},
      {"--json", "--json"},
      {"--frobnicate"},
  };
  for (const auto& arguments : wrongArguments) {
    const ParseResult parsed = parseArguments(arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    texts.push_back("kavu-probe: " + std::get<UsageError>(parsed).reason +
                    " (kavu-probe --help for usage)");
  }
  for (const std::string& text : texts) {
    const std::vector<std::string> lines = consoleLines(text);
    for (const std::string& line : lines) EXPECT_LE(line.size(), kConsoleWidth) << line;
    EXPECT_EQ(wordsOf(lines), wordsOf({text})) << "no word is split: " << text;
  }
}

TEST(ProbeReport, PortsThatNeedTheUsersAttention) {
  PortReport inUse{7, PortReport::Outcome::InUse, "", false, {}};
  EXPECT_EQ(portLines(inUse, false),
            std::vector<std::string>{
                "COM7 is in use by another program: close that program, then try again"});
  EXPECT_EQ(portLines({3, PortReport::Outcome::HeldByKavu}, false),
            std::vector<std::string>{
                "COM3 was not searched: kavu kept it open (close kavu, then try again)"});
  PortReport odd{5, PortReport::Outcome::Searched, "", true, {9600, 19200}};
  const std::vector<std::string> lines = portLines(odd, false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("COM5 echoes every request back"), std::string::npos);
  EXPECT_EQ(lines[1],
            "COM5 gave bytes that are not CI-V at 9600, 19200 baud: a radio set to "
            "another baud rate, or a device that is not a radio");
  EXPECT_TRUE(portLines({2, PortReport::Outcome::Searched, "", false, {}}, false).empty());
  const std::string cannot =
      portLines({4, PortReport::Outcome::CannotOpen, "why", false, {}}, false).at(0);
  EXPECT_EQ(cannot, "COM4 cannot be opened: why");
  EXPECT_EQ(portLines({4, PortReport::Outcome::DeviceMissing}, false),
            std::vector<std::string>{
                "COM4's device is missing: is the radio on and the cable plugged in?"});
  PortReport stray{3, PortReport::Outcome::Searched};
  stray.strayFrames = true;
  EXPECT_EQ(portLines(stray, false),
            std::vector<std::string>{"COM3: frames arrived, but from no radio address: a hub or "
                                     "another program on this line?"});
  EXPECT_EQ(nothingFoundLines({{}, {stray}, false}), std::vector<std::string>{"No radio found."})
      << "the port's own line says what to look at, not the checklist";
  EXPECT_GT(nothingFoundLines({{}, {{3}}, false}).size(), 1u) << "the checklist otherwise";
  // The radio may be behind the port kavu kept: no word of "no radio found", nor the checklist.
  const std::vector<std::string> kavuKept =
      nothingFoundLines({{}, {{3, PortReport::Outcome::HeldByKavu}, {4}}, false});
  ASSERT_EQ(kavuKept.size(), 1u);
  EXPECT_EQ(kavuKept[0].find("No radio found"), std::string::npos) << kavuKept[0];
}

// The braces of a SearchResult hold the radios, the ports and whether the search was stopped, in
// that order.
struct StatusCase {
  const char* name;
  SearchResult result;
  int status;
};

TEST(ProbeReport, ExitStatus) {
  using O = PortReport::Outcome;
  const std::vector<StatusCase> cases = {
      {"found", {{kIc7300}, {{3, O::Searched}}, false}, kExitFound},
      {"found, another port in use",
       {{kIc7300}, {{3, O::Searched}, {4, O::InUse}}, false},
       kExitFound},
      {"nothing on the ports searched",
       {{}, {{3, O::Searched}, {4, O::Searched}}, false},
       kExitNothingFound},
      {"nothing, and a port in use",
       {{}, {{3, O::Searched}, {7, O::InUse}}, false},
       kExitPortsUnusable},
      {"nothing, and kavu kept its port", {{}, {{3, O::HeldByKavu}}, false}, kExitPortsUnusable},
      {"nothing, a port missing", {{}, {{9, O::NotFound}}, false}, kExitPortsUnusable},
      {"nothing, a port's device missing",
       {{}, {{9, O::DeviceMissing}}, false},
       kExitPortsUnusable},
      {"nothing, a port that stopped", {{}, {{3, O::LineFailed}}, false}, kExitPortsUnusable},
      {"no port present", {{}, {}, false}, kExitPortsUnusable},
      {"stopped before anything was found", {{}, {{3, O::Stopped}}, true}, kExitNothingFound},
  };
  for (const StatusCase& c : cases) EXPECT_EQ(exitStatus(c.result), c.status) << c.name;
}

// A store that takes a given number of writes, then refuses.
class RefusingStore final : public MemoryStore {
 public:
  explicit RefusingStore(int taken) : left_(taken) {}
  bool write(std::string_view section, std::string_view key, std::string_view value) override {
    // The count is tested before it is lowered, and a refused write does not reach the map: with
    // left_ = 1 the first write is stored, the second finds 0 and is turned away. This leaves a
    // save half done, as a real store may.
    return left_-- > 0 && MemoryStore::write(section, key, value);
  }

 private:
  int left_;
};

// A complete save takes three writes, so storeTakes = 3 lets it through, 1 stops it after the port
// and 0 refuses it from the start.
struct RunStatusCase {
  const char* name;
  SearchResult result;
  bool save;
  int storeTakes;  // writes the store takes before it refuses
  int status;
  std::optional<std::string> nextStep;
};

TEST(ProbeSave, StatusAndNextStepOfTheRun) {
  const FoundRadio other{4, 9600, 0xA4, 0xA4, TransmitCommand::Takes, false};
  const FoundRadio sameBus{3, 19200, 0xA4, 0xA4, TransmitCommand::Takes, false};
  const std::vector<RunStatusCase> cases = {
      {"found, no --save",
       {{kIc7300}, {{3}}, false},
       false,
       3,
       kExitFound,
       "Run kavu-probe --save --port 3 to store this in kavu's settings."},
      {"found, saved",
       {{kIc7300}, {{3}}, false},
       true,
       3,
       kExitFound,
       std::nullopt},  // what kavu made of it follows instead
      {"found, the store took the port but refused the rest",
       {{kIc7300}, {{3}}, false},
       true,
       1,
       kExitNotSaved,
       std::nullopt},
      {"found, the store refused everything",
       {{kIc7300}, {{3}}, false},
       true,
       0,
       kExitNotSaved,
       std::nullopt},
      {"two radios on two ports, --save",
       {{kIc7300, other}, {{3}, {4}}, false},
       true,
       3,
       kExitSeveralRadios,
       "To store one of them in kavu's settings, run kavu-probe --save --port 3 or kavu-probe "
       "--save --port 4."},
      {"two radios on one bus, no --save",
       {{kIc7300, sameBus}, {{3}}, false},
       false,
       3,
       kExitFound,
       "To store one of them in kavu's settings, run kavu-probe --save --port 3 --address 0x94 or "
       "kavu-probe --save --port 3 --address 0xA4."},
      {"found, stopped, --save", {{kIc7300}, {{3}}, true}, true, 3, kExitNotSaved, std::nullopt},
      {"nothing found, --save", {{}, {{3}}, false}, true, 3, kExitNothingFound, std::nullopt},
  };
  for (const RunStatusCase& c : cases) {
    RefusingStore store(c.storeTakes);
    std::optional<SaveOutcome> save;
    if (c.save) save = saveFound(c.result, store);
    EXPECT_EQ(exitStatus(c.result, save), c.status) << c.name;
    EXPECT_EQ(nextStepLine(c.result, save), c.nextStep) << c.name;
    if (c.save && c.status == kExitNotSaved && c.storeTakes == 1) {
      EXPECT_NE(save->message.find("saved before that: Com\\ComPort = 3"), std::string::npos)
          << save->message;
    }
  }
}

TEST(ProbeSave, WritesExactlyTheThreeEntriesKavuReads) {
  MemoryStore store;
  const SaveOutcome outcome = saveFound({{kIc7300}, {{3}}, false}, store);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(store.entries(),
            (std::map<std::string, std::string>{
                {"com/comport", "3"}, {"com/settings", "19200,n,8,1"}, {"icom/code", "148"}}));
  EXPECT_EQ(outcome.message,
            "Saved for kavu: Com\\ComPort = 3, Com\\Settings = 19200,n,8,1, Icom\\code = 148.");
}

TEST(ProbeSave, NothingIsWrittenUnlessExactlyOneRadioWasFound) {
  const FoundRadio other{4, 9600, 0xA4, 0xA4, TransmitCommand::Takes, false};
  // The third row has exactly one radio and is still refused: a search cut short cannot tell
  // whether a second one would have answered.
  const std::vector<std::pair<SearchResult, const char*>> cases = {
      {{{}, {{3}}, false}, "no radio was found"},
      {{{kIc7300, other}, {{3}, {4}}, false}, "nothing saved, 2 radios were found"},
      {{{kIc7300}, {{3}}, true}, "the search was stopped"},
  };
  for (const auto& [result, reason] : cases) {
    MemoryStore store;
    const SaveOutcome outcome = saveFound(result, store);
    EXPECT_FALSE(outcome.saved) << reason;
    // A false outcome alone would not show this, since a save can fail after its first write.
    EXPECT_TRUE(store.entries().empty()) << reason;
    EXPECT_NE(outcome.message.find(reason), std::string::npos) << outcome.message;
  }
}

TEST(ProbeReport, JsonForScripts) {
  MemoryStore store;
  const SearchResult result{{kIc7300},
                            {{3, PortReport::Outcome::Searched, "", true, {}},
                             {7, PortReport::Outcome::InUse, "", false, {}}},
                            false};
  const std::optional<SaveOutcome> save = saveFound(result, store);
  const std::vector<FoundServer> servers = {
      {{link::LinkKind::Rigctld, "127.0.0.1", 4532}, "Hamlib Dummy"},
      {{link::LinkKind::Flrig, "127.0.0.1", 12345}, ""},  // it named no radio
  };
  EXPECT_EQ(jsonReport(result, save, servers),
            R"({
  "radios": [
    {"port": "COM3", "baud": 19200, "address": 148, "addressHex": "0x94", "id": 148, "models": ["IC-7300"], "transmitCommand": "yes", "transmitting": false, "everyAddress": false}
  ],
  "ports": [
    {"port": "COM3", "result": "searched", "echo": true, "strayFrames": false, "noiseAtBaud": [], "messages": ["COM3 echoes every request back (a one-wire CI-V interface, or the radio's \"CI-V USB Echo Back\"): the echo was recognised and skipped"]},
    {"port": "COM7", "result": "in use", "echo": false, "strayFrames": false, "noiseAtBaud": [], "messages": ["COM7 is in use by another program: close that program, then try again"]}
  ],
  "servers": [
    {"server": "rigctld", "host": "127.0.0.1", "port": 4532, "link": "rigctld:127.0.0.1:4532", "radio": "Hamlib Dummy"},
    {"server": "flrig", "host": "127.0.0.1", "port": 12345, "link": "flrig:127.0.0.1:12345", "radio": null}
  ],
  "serverMessages": ["rigctld 127.0.0.1:4532 answers: it serves Hamlib Dummy", "flrig 127.0.0.1:12345 answers", "A COM port is in use by another program, and rigctld 127.0.0.1:4532 answers: kavu can key the radio through it (kavu-probe --save stores Com\\Link = rigctld:127.0.0.1:4532)."],
  "stopped": false,
  "save": {"saved": true, "declined": false, "entries": {"Com\\ComPort": "3", "Com\\Settings": "19200,n,8,1", "Icom\\code": "148"}, "message": "Saved for kavu: Com\\ComPort = 3, Com\\Settings = 19200,n,8,1, Icom\\code = 148."},
  "kavu": null,
  "exitStatus": 0
}
)");
  const std::string none = jsonReport(SearchResult{}, std::nullopt, {});
  EXPECT_NE(none.find("\n  \"servers\": [\n  ],\n  \"serverMessages\": [],\n"), std::string::npos)
      << none;
}

TEST(KnownRadios, ModelsByFactoryAddress) {
  EXPECT_EQ(radios::modelsAt(0x94), std::vector<std::string_view>{"IC-7300"});
  EXPECT_EQ(radios::modelsAt(0x04), std::vector<std::string_view>{"IC-735"});
  EXPECT_TRUE(radios::modelsAt(0x00).empty()) << "the broadcast address is no model's";
  // An address without a model gives an empty list, not an error; the radio line then says
  // "unknown model", as for 0xC0 above.
  EXPECT_TRUE(radios::modelsAt(0xC0).empty());
}

// README.md's table of current radios is this table, row for row.
TEST(KnownRadios, ReadmeAddressTableMatches) {
  // The two literals are joined by the compiler, so KAVU_SOURCE_DIR must be defined as a quoted
  // string.
  std::ifstream readme(KAVU_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  // Matches a line such as "| IC-7300 | 148 | 0x94 |" and passes over the rest of the document. A
  // row with a space in the name, lower-case hex digits or a fourth column is passed over too, and
  // then shows up as missing in the final comparison.
  const std::regex row(R"(^\| (IC-[^ |]+) \| (\d+) \| 0x([0-9A-F]{2}) \|$)");
  std::vector<std::string> rows;
  for (std::string line; std::getline(readme, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, row)) continue;
    // The document gives the address twice, and the two must agree: 148, and 94 read in base 16.
    // Only the decimal one goes on into rows.
    EXPECT_EQ(std::stoi(match[2]), std::stoi(match[3], nullptr, 16)) << line;
    rows.push_back(match[1].str() + " " + match[2].str());
  }
  std::vector<std::string> table;
  for (const auto& radio : radios::kCurrentRadios) {
    table.push_back(std::string(radio.name) + " " + std::to_string(radio.civAddress));
  }
  // Vectors compare element by element, so a row that is missing, doubled or out of order fails as
  // well as a wrong address.
  EXPECT_EQ(rows, table);
}

}  // namespace
}  // namespace kavu::probe
