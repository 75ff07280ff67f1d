// kavu-probe's search against a fake bus: the order of the requests, when the search of a port
// stops, and what it makes of answers split across reads, an echoing bus, two radios, noise and
// NG. Every test also checks that only read requests went out and that no port was left open.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/known_radios.h"
#include "civ_reader.h"
#include "console_text.h"
#include "probe_fake_bus.h"
#include "search.h"

namespace kavu::probe {
namespace {

using testing::FakeBus;
using testing::FakePort;
using testing::FakeRadio;

class QuietObserver final : public SearchObserver {
 public:
  void progress(const std::string& line) override {
    // As the console shows it, after the program's name.
    for (const std::string& shown : consoleLines("kavu-probe: " + line)) {
      EXPECT_LE(shown.size(), kConsoleWidth) << shown;
    }
    lines.push_back(line);
  }
  void found(const FoundRadio& radio) override { reported.push_back(radio); }
  std::vector<std::string> lines;
  std::vector<FoundRadio> reported;
};

// The tests with a single port describe it as bus.ports[3]. A bus without that entry would report
// the port as not found instead of searching it.
constexpr std::array<int, 1> kOnePort{3};

// The two requests kavu-probe may send: read ID and the read form of the transmit state.
bool isReadRequest(const Bytes& bytes) {
  // The length is tested first, which makes the indexes valid and also keeps out the form that
  // sets something: switching to transmit, FE FE 94 E0 1C 00 01 FD, carries a data byte and has
  // eight bytes. Byte 2, the address asked, is left open.
  return bytes.size() == 7 && bytes[0] == kPreamble && bytes[1] == kPreamble &&
         bytes[3] == kController && bytes[6] == kEndOfMessage &&
         ((bytes[4] == kReadIdCommand && bytes[5] == kReadIdSubCommand) ||
          (bytes[4] == kTransmitCommand && bytes[5] == kTransmitStateSubCommand));
}

struct SearchRun {
  SearchResult result;
  QuietObserver observer;
};

// The bus is passed twice, as the opener of ports and as the clock, so the waits of a search take
// no real time. It comes by reference because the tests read its log and its counters afterwards.
SearchRun runSearch(FakeBus& bus, const SearchRequest& request = {},
                    std::span<const int> ports = kOnePort) {
  SearchRun run;
  run.result = search(ports, request, bus, bus, run.observer, bus.stop);
  // The lines count themselves down when destroyed, so this has to wait until search has returned.
  EXPECT_EQ(bus.openLines, 0) << "a port was left open";
  for (const testing::Written& w : bus.written) {
    EXPECT_TRUE(isReadRequest(w.bytes)) << "not a read request";
  }
  EXPECT_EQ(run.observer.reported, run.result.radios) << "each radio is reported as it is found";
  return run;
}

// "19200 00 19" = at 19200 baud, the ID request to the broadcast address.
std::string describe(const testing::Written& w) {
  char text[32];
  std::snprintf(text, sizeof text, "%u %02X %02X", static_cast<unsigned>(w.baud), w.bytes[2],
                w.bytes[4]);
  return text;
}

// The frames of one write as one entry: "19200 34 at once".
std::vector<std::string> describeAll(const FakeBus& bus) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < bus.written.size();) {
    // Frames of one write lie next to each other in the log and share its number, so a run of
    // equal numbers is one write. A broadcast followed by a batch of known addresses thus becomes
    // two entries, and the batch keeps its frame count but not its addresses.
    std::size_t frames = 1;
    while (i + frames < bus.written.size() &&
           bus.written[i + frames].write == bus.written[i].write) {
      ++frames;
    }
    all.push_back(frames == 1 ? describe(bus.written[i])
                              : std::to_string(bus.written[i].baud) + " " + std::to_string(frames) +
                                    " at once");
    i += frames;
  }
  return all;
}

TEST(ProbeOrder, LikelyRatesFirstAndKnownAddressesWithoutTheBroadcast) {
  // An empty request asks for the full list in its order of likelihood; naming a rate leaves that
  // one alone.
  EXPECT_EQ(ratesToTry({}),
            (std::vector<std::uint32_t>{19200, 9600, 115200, 4800, 38400, 57600, 1200, 2400}));
  EXPECT_EQ(ratesToTry({.baud = 4800}), std::vector<std::uint32_t>{4800});

  const std::vector<std::uint8_t> known = addressesToAsk({});
  EXPECT_EQ(known.front(), 0x94) << "current radios come first";
  EXPECT_EQ(std::ranges::count(known, 0x00), 0);
  EXPECT_EQ(std::ranges::count(known, 0x04), 1) << "the built-in list's models are asked";
  EXPECT_EQ(addressesToAsk({.address = 0x70}), std::vector<std::uint8_t>{0x70});

  std::vector<std::uint8_t> all = addressesToAsk({.allAddresses = true});
  // Has to come before the sort, which destroys the order being checked. With three iterators,
  // std::equal also relies on all being at least as long as known.
  EXPECT_TRUE(std::equal(known.begin(), known.end(), all.begin())) << "known ones first";
  std::ranges::sort(all);
  // 0xDF is 223. That many values from 0x01 to 0xDF with no two alike can only be each address
  // once; adjacent_find sees duplicates just because the list is sorted.
  EXPECT_EQ(all.size(), 0xDFu);
  EXPECT_EQ(all.front(), 0x01);
  EXPECT_EQ(all.back(), 0xDF);
  EXPECT_EQ(std::ranges::adjacent_find(all), all.end()) << "each address once";
}

TEST(ProbeOrder, AnEmptyPortGetsTheBroadcastAndTheKnownAddressesAtOnceAtEveryRate) {
  FakeBus bus;
  // Makes the port exist with nothing behind it: it opens, takes data and stays silent.
  bus.ports[3] = {};
  const SearchRun run = runSearch(bus);
  std::vector<std::string> expected;
  // Two writes at each rate, the broadcast and then the batch, come to 16 for the eight rates.
  for (std::uint32_t baud : kBaudRates) {
    expected.push_back(std::to_string(baud) + " 00 19");
    expected.push_back(std::to_string(baud) + " " + std::to_string(addressesToAsk({}).size()) +
                       " at once");
  }
  EXPECT_EQ(describeAll(bus), expected) << "nothing came back: no rate is asked one by one";
  EXPECT_TRUE(run.result.radios.empty());
  EXPECT_EQ(run.result.ports.at(0).outcome, PortReport::Outcome::Searched);
  // Printed for the reader and not checked, so a change in the waiting times shows here without
  // failing the test.
  std::cout << "[ figures  ] default search of one empty port: " << bus.elapsed().count() / 1000.0
            << " s of waiting for answers (" << bus.writes << " writes)\n";
}

TEST(ProbeOrder, AllAsksEveryAddressOneByOneAtEveryRate) {
  FakeBus bus;
  bus.ports[3] = {};
  const SearchRun run = runSearch(bus, {.allAddresses = true});
  const std::vector<std::string> asked = describeAll(bus);
  const std::size_t addresses = addressesToAsk({.allAddresses = true}).size();
  // 8 * (1 + 223) = 1792 requests. Asserted, because the indexes below rely on it.
  ASSERT_EQ(asked.size(), kBaudRates.size() * (1 + addresses));
  // The broadcast goes round all the rates before any single address is asked, so a radio that
  // answers it need not wait for the long sweep. The sweep then starts over at 19200, with 94
  // first.
  for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
    EXPECT_EQ(asked[i], std::to_string(kBaudRates[i]) + " 00 19");
  }
  EXPECT_EQ(asked[kBaudRates.size()], "19200 94 19");
  EXPECT_EQ(asked.back(), "2400 DF 19");
  EXPECT_TRUE(run.result.radios.empty());
  std::cout << "[ figures  ] --all search of one empty port: " << bus.elapsed().count() / 1000.0
            << " s of waiting for answers (" << asked.size() << " requests)\n";
}

// Each row: a bus, the search asked for, and the requests that must go out, in order ("..." for
// the rest of a run of addresses, which the count row checks).
struct StopCase {
  const char* name;
  FakePort port;
  SearchRequest request;
  std::vector<std::string> firstRequests;
  // Counts entries of describeAll, so a batch sent at once is one, however many frames it has.
  std::size_t requestCount;
  std::vector<std::uint8_t> found;
  std::vector<std::uint32_t> foundAt{};  // the rates the radios were reported at, when checked
};

std::vector<StopCase> stopCases() {
  // The counts below are written in terms of this number, so a model added to the known list does
  // not upset them.
  const std::size_t addresses = addressesToAsk({}).size();
  const std::string atOnce = " " + std::to_string(addresses) + " at once";
  // How the counts add up, with n known addresses: in the first row 1 broadcast, n - 1 single
  // requests because 94 has already answered, and 2 for asking it again and reading its transmit
  // state. At 9600 the broadcast and the batch at 19200 come on top. For the old radio all eight
  // rates get both writes, 16 in all, before the search returns to 1200 and asks n addresses, then
  // 2 more. With --address there is one request at each of three rates, then the same 2.
  return {
      {"a radio answering the broadcast: its rate alone is swept, for a second radio; then it is "
       "asked again and for its transmit state",
       {.radios = {{.address = 0x94, .baud = 19200}}},
       {},
       {"19200 00 19", "19200 A4 19"},
       1 + (addresses - 1) + 2,
       {0x94}},
      {"at 9600: the broadcast and the known addresses at 19200 first, then no other rate after "
       "9600",
       {.radios = {{.address = 0xA4, .baud = 9600}}},
       {},
       {"19200 00 19", "19200" + atOnce, "9600 00 19", "9600 94 19"},
       3 + (addresses - 1) + 2,
       {0xA4}},
      {"an old radio without the ID request: its NG to the known addresses at once shows the "
       "rate, 1200, the only one asked one by one",
       {.radios = {{.address = 0x04,
                    .baud = 1200,
                    .knowsId = false,
                    .transmitRead = FakeRadio::TransmitRead::Silent}}},
       {},
       {"19200 00 19", "19200" + atOnce, "9600 00 19", "9600" + atOnce, "115200 00 19",
        "115200" + atOnce, "4800 00 19", "4800" + atOnce, "38400 00 19", "38400" + atOnce,
        "57600 00 19", "57600" + atOnce, "1200 00 19", "1200" + atOnce, "2400 00 19",
        "2400" + atOnce, "1200 94 19"},
       2 * kBaudRates.size() + addresses + 2,
       {0x04}},
      {"--address: only that address, rate by rate, until it answers",
       {.radios = {{.address = 0x94, .baud = 115200}}},
       {.address = 0x94},
       {"19200 94 19", "9600 94 19", "115200 94 19", "115200 94 19", "115200 94 1C"},
       5,
       {0x94}},
      {"--baud: only that rate, so a radio at another rate stays unfound",
       {.radios = {{.address = 0x94, .baud = 19200}}},
       {.baud = 9600},
       {"9600 00 19", "9600" + atOnce},
       2,
       {}},
      {"a rate the adapter refuses is skipped, the others asked",
       {.radios = {{.address = 0x94, .baud = 9600}}, .refusedRates = {19200}},
       {},
       {"9600 00 19", "9600 A4 19"},
       1 + (addresses - 1) + 2,
       {0x94}},
      {"--baud and --address: one request",
       {},
       {.baud = 4800, .address = 0x70},
       {"4800 70 19"},
       1,
       {}},
  };
}

// A radio that answers late: its answer comes after the wait for the request, while the next
// request is already out, maybe at the next rate.
std::vector<StopCase> lateCases() {
  // For --all the known addresses drop out of the sum: 1 + (n - 1) + 2 + (223 - n) = 225.
  const std::size_t addresses = addressesToAsk({}).size();
  const std::string atOnce = " " + std::to_string(addresses) + " at once";
  // An answer 80 ms late is still heard before the rate changes, so it counts for 19200. At 400 ms
  // the line is already at 9600 when it comes. The second request at 9600 is the check, which a
  // radio at 19200 does not hear, so it is not reported at a rate it does not have.
  return {
      {"a late answer to the broadcast is taken at the rate it was asked at",
       {.radios = {{.address = 0x94, .baud = 19200, .delay = Milliseconds(80)}}},
       {},
       {"19200 00 19", "19200" + atOnce, "19200 A4 19"},
       2 + (addresses - 1) + 2,
       {0x94},
       {19200}},
      {"a late answer, --all: the line is listened to before the rate is changed",
       {.radios = {{.address = 0x94, .baud = 19200, .delay = Milliseconds(80)}}},
       {.allAddresses = true},
       {"19200 00 19", "19200 A4 19"},
       1 + (addresses - 1) + 2 + (0xDF - addresses),
       {0x94},
       {19200}},
      {"a late answer, --address: found at its own rate, not the next",
       {.radios = {{.address = 0x94, .baud = 19200, .delay = Milliseconds(80)}}},
       {.address = 0x94},
       {"19200 94 19", "19200 94 19", "19200 94 1C"},
       3,
       {0x94},
       {19200}},
      {"an answer later than that wait, heard at the next rate, is not confirmed there",
       {.radios = {{.address = 0x94, .baud = 19200, .delay = Milliseconds(400)}}},
       {.address = 0x94},
       {"19200 94 19", "9600 94 19", "9600 94 19"},
       3,
       {}},
  };
}

void expectRequestsAndFinds(const std::vector<StopCase>& cases) {
  for (const StopCase& c : cases) {
    FakeBus bus;
    bus.ports[3] = c.port;
    const SearchRun run = runSearch(bus, c.request);
    const std::vector<std::string> asked = describeAll(bus);
    // A short log would put the iterator below past its end. Failing and going on, rather than
    // asserting, lets the remaining rows still run.
    if (asked.size() < c.firstRequests.size()) {
      ADD_FAILURE() << c.name << ": only " << asked.size() << " requests";
      continue;
    }
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + c.firstRequests.size()),
              c.firstRequests)
        << c.name;
    // An empty foundAt means that the row does not check the rates, not that no radio is expected;
    // that is what found is for.
    if (!c.foundAt.empty()) {
      std::vector<std::uint32_t> rates;
      for (const FoundRadio& radio : run.result.radios) rates.push_back(radio.baud);
      EXPECT_EQ(rates, c.foundAt) << c.name;
    }
    EXPECT_EQ(asked.size(), c.requestCount) << c.name;
    std::vector<std::uint8_t> found;
    for (const FoundRadio& radio : run.result.radios) found.push_back(radio.address);
    EXPECT_EQ(found, c.found) << c.name;
  }
}

TEST(ProbeStops, SearchOrderAndStoppingRules) {
  expectRequestsAndFinds(stopCases());
}

TEST(ProbeLateAnswers, TakenAtTheRateTheyWereAskedAtOrNotAtAll) {
  expectRequestsAndFinds(lateCases());
}

TEST(ProbeStops, EveryPresentPortIsSearchedAndOneThatCannotBeUsedIsReported) {
  FakeBus bus;
  bus.ports[1] = {.radios = {{.address = 0x94, .baud = 19200}}};
  bus.ports[4] = {.open = OpenResult::Outcome::InUse};
  bus.ports[5] = {.open = OpenResult::Outcome::Failed};
  bus.ports[7] = {.radios = {{.address = 0x76, .baud = 9600}}};
  // COM6 is listed but has no entry on the bus, like a port that vanished after the listing, and
  // must come back as NotFound.
  const std::vector<int> present{1, 4, 5, 6, 7};
  const SearchRun run = runSearch(bus, {}, present);
  ASSERT_EQ(run.result.radios.size(), 2u);
  EXPECT_EQ(run.result.radios[0].port, 1);
  EXPECT_EQ(run.result.radios[1].port, 7);
  EXPECT_EQ(run.result.radios[1].baud, 9600u);
  std::vector<PortReport::Outcome> outcomes;
  for (const PortReport& port : run.result.ports) outcomes.push_back(port.outcome);
  // The reports keep the order of the ports given. A Failed from the opener turns into CannotOpen
  // here and carries the opener's reason along.
  EXPECT_EQ(outcomes, (std::vector<PortReport::Outcome>{
                          PortReport::Outcome::Searched, PortReport::Outcome::InUse,
                          PortReport::Outcome::CannotOpen, PortReport::Outcome::NotFound,
                          PortReport::Outcome::Searched}));
  EXPECT_EQ(run.result.ports[2].reason, "the device refused");
}

TEST(ProbeStops, ANamedPortIsTheOnlyOneAndIsTriedEvenWhenNotListed) {
  FakeBus bus;
  bus.ports[1] = {.radios = {{.address = 0x94, .baud = 19200}}};
  bus.ports[9] = {.radios = {{.address = 0xA4, .baud = 19200}}};
  // The list holds just COM1, whose radio would answer the first broadcast. Finding COM9's alone
  // shows that the named port replaces the list instead of being added to it.
  const SearchRun run = runSearch(bus, {.port = 9}, std::vector<int>{1});
  ASSERT_EQ(run.result.radios.size(), 1u);
  EXPECT_EQ(run.result.radios[0].port, 9);
}

TEST(ProbeStops, TheStopFlagEndsTheSearchAtOnceWithThePortClosed) {
  FakeBus bus;
  bus.ports[1] = {};
  bus.ports[2] = {.radios = {{.address = 0x94, .baud = 19200}}};
  // The fifth write is the broadcast at the third rate, after broadcast and batch at 19200 and at
  // 9600, so the stop falls in the middle of COM1's search. COM2 has a radio that would be easy to
  // find, had the search gone on.
  bus.stopAfterWrites = 5;
  const SearchRun run = runSearch(bus, {}, std::vector<int>{1, 2});
  EXPECT_TRUE(run.result.stopped);
  // The flag goes up during the fifth write, which still completes; a sixth would mean that the
  // search looked at it too late.
  EXPECT_EQ(bus.writes, 5u);
  ASSERT_EQ(run.result.ports.size(), 1u) << "the next port is not opened";
  EXPECT_EQ(run.result.ports[0].outcome, PortReport::Outcome::Stopped);
}

TEST(ProbeStops, APortKavuOpensDuringTheSearchIsLeftToItAtOnce) {
  FakeBus bus;
  // 4800 is the fourth rate tried, and the port is taken after three writes, before the search
  // gets there.
  bus.ports[1] = {.radios = {{.address = 0x94, .baud = 4800}}, .kavuOpensAfterWrites = 3};
  bus.ports[2] = {.radios = {{.address = 0xA4, .baud = 19200}}};
  const SearchRun run = runSearch(bus, {}, std::vector<int>{1, 2});
  ASSERT_EQ(run.result.ports.size(), 2u);
  EXPECT_EQ(run.result.ports[0].outcome, PortReport::Outcome::InUse);
  // Frames are counted here, not writes: the broadcast at 19200, the batch of known addresses and
  // the broadcast at 9600 are three writes but n + 2 frames.
  EXPECT_EQ(
      std::ranges::count_if(bus.written, [](const testing::Written& w) { return w.port == 1; }),
      1 + static_cast<std::ptrdiff_t>(addressesToAsk({}).size()) + 1)
      << "nothing more is written to the port once kavu has it";
  ASSERT_EQ(run.result.radios.size(), 1u) << "the radio behind kavu's port is not reported";
  EXPECT_EQ(run.result.radios[0].port, 2);
}

TEST(ProbeStops, APortThatStopsTakingDataIsReportedAndTheNextOneSearched) {
  FakeBus bus;
  // Broadcast and batch at 19200 and the broadcast at 9600 pass, the batch at 9600 fails.
  // takenByKavu stays false here, which sets this LineFailed apart from the InUse of the test
  // above.
  bus.ports[1] = {.writesBeforeFailing = 3};
  bus.ports[2] = {.radios = {{.address = 0x94, .baud = 19200}}};
  const SearchRun run = runSearch(bus, {}, std::vector<int>{1, 2});
  ASSERT_EQ(run.result.ports.size(), 2u);
  EXPECT_EQ(run.result.ports[0].outcome, PortReport::Outcome::LineFailed);
  EXPECT_EQ(run.result.radios.size(), 1u);
}

// What comes back, and what the search makes of it.
struct AnswerCase {
  const char* name;
  FakePort port;
  std::vector<FoundRadio> radios;  // port 3 assumed
  bool echo;
  std::vector<std::uint32_t> noiseAt;
  bool strayFrames = false;
};

// Leaves everyAddress at its default; the rows about a device that answers every address spell the
// radio out instead.
FoundRadio radioAt(std::uint8_t address, std::uint32_t baud, std::optional<std::uint8_t> id,
                   TransmitCommand transmit, bool transmitting = false) {
  return {3, baud, address, id, transmit, transmitting};
}

std::vector<AnswerCase> answerCases() {
  const FakeRadio ic7300{.address = 0x94, .baud = 19200};
  // Contains preamble bytes, single and in pairs, but no FD, so no frame is ever completed from
  // it, however often it is repeated.
  const Bytes notCivAtAll{0x41, 0x54, 0x0D, 0x0A, 0xFE, 0x12, 0xFE, 0xFE, 0x94, 0xFC};
  // Noise is noted once for each rate, although it comes after every request: a port with nothing
  // but noise lists all eight rates, one with a radio at 19200 just that rate, as the search stays
  // there. strayFrames is about senders that cannot be radios: frames from E0 or 00 set it, those
  // from 42 do not. A device that answers every address replies as whichever address was asked, so
  // taking each sender for a radio would list it many times over.
  return {
      {"one radio, answers at once",
       {.radios = {ic7300}},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::Takes)},
       false,
       {}},
      {"answers split into single bytes",
       {.radios = {ic7300}, .piece = 1},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::Takes)},
       false,
       {}},
      {"answers split in threes",
       {.radios = {ic7300}, .piece = 3},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::Takes)},
       false,
       {}},
      {"an echoing bus: the echo is no answer",
       {.radios = {ic7300}, .echo = true, .piece = 2},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::Takes)},
       true,
       {}},
      {"an echoing bus with nothing on it", {.echo = true}, {}, true, {}},
      {"two radios on one bus",
       {.radios = {ic7300, {.address = 0xA4, .baud = 19200, .transmitting = true}}, .echo = true},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::Takes),
        radioAt(0xA4, 19200, 0xA4, TransmitCommand::Takes, true)},
       true,
       {}},
      {"noise before the answers",
       {.radios = {ic7300}, .noise = {0x00, 0x41, 0xFE, 0x7F}},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::Takes)},
       false,
       {19200}},
      {"bytes that are not CI-V, no radio",
       {.noise = notCivAtAll},
       {},
       false,
       {19200, 9600, 115200, 4800, 38400, 57600, 1200, 2400}},
      {"a stray frame to us from an address not asked is no radio",
       {.noise = {0xFE, 0xFE, 0xE0, 0x42, 0x03, 0xFD, 0xFE, 0xFE, 0x00, 0x42, 0x00, 0x01, 0xFD}},
       {},
       false,
       {}},
      {"NG to the transmit-state read",
       {.radios = {{.address = 0x94, .baud = 19200, .transmitRead = FakeRadio::TransmitRead::Ng}}},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::RefusesNg)},
       false,
       {}},
      {"no answer to the transmit-state read",
       {.radios =
            {{.address = 0x94, .baud = 19200, .transmitRead = FakeRadio::TransmitRead::Silent}}},
       {radioAt(0x94, 19200, 0x94, TransmitCommand::NoAnswer)},
       false,
       {}},
      {"frames from the controller's address and the broadcast address, not our own: no radio",
       {.noise = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0xE0, 0x00, 0x19, 0x00, 0x94,
                  0xFD}},
       {},
       false,
       {},
       true},
      {"a device that answers every address: one entry, reached at the address its ID names",
       {.radios = {{.address = 0x94, .baud = 19200, .answersEveryAddress = true}}},
       {{.port = 3,
         .baud = 19200,
         .address = 0x94,
         .id = 0x94,
         .transmit = TransmitCommand::Takes,
         .everyAddress = true}},
       false,
       {}},
      {"a device that answers every address but the broadcast, without an ID",
       {.radios = {{.address = 0x94,
                    .baud = 9600,
                    .knowsId = false,
                    .transmitRead = FakeRadio::TransmitRead::Ng,
                    .answersEveryAddress = true}}},
       {{.port = 3,
         .baud = 9600,
         .address = 0x94,
         .transmit = TransmitCommand::RefusesNg,
         .everyAddress = true}},
       false,
       {}},
      {"an address changed from the factory's: found at its address, with its ID",
       {.radios = {{.address = 0x42, .baud = 9600, .id = 0x94}}},
       {radioAt(0x42, 9600, 0x94, TransmitCommand::Takes)},
       false,
       {}},
  };
}

TEST(ProbeAnswers, SplitEchoedNoisyAndSeveralAnswersAreReadRight) {
  for (const AnswerCase& c : answerCases()) {
    FakeBus bus;
    bus.ports[3] = c.port;
    const SearchRun run = runSearch(bus);
    EXPECT_EQ(run.result.radios, c.radios) << c.name;
    // Asserted before ports[0] is used; a failure ends the test with the rows after it not run.
    ASSERT_EQ(run.result.ports.size(), 1u) << c.name;
    EXPECT_EQ(run.result.ports[0].echo, c.echo) << c.name;
    EXPECT_EQ(run.result.ports[0].noiseAt, c.noiseAt) << c.name;
    EXPECT_EQ(run.result.ports[0].strayFrames, c.strayFrames) << c.name;
  }
}

// What the default search must still find at every rate, however the radio is connected.
TEST(ProbeAnswers, TheDefaultSearchFindsBothKindsOfRadioAtEveryRate) {
  // The two ways a radio can be noticed: this one answers the broadcast with its ID, the other
  // keeps silent then and gives NG when its own address is asked. Their rate is set in the loop.
  const FakeRadio answersTheBroadcast{.address = 0x94};
  const FakeRadio onlyAtItsAddress{
      .address = 0x04, .knowsId = false, .transmitRead = FakeRadio::TransmitRead::Silent};
  for (std::uint32_t baud : kBaudRates) {
    for (const FakeRadio& kind : {answersTheBroadcast, onlyAtItsAddress}) {
      for (bool echo : {false, true}) {
        // A copy, because the rate changes while kind is const. Eight rates, two kinds and the
        // echo on or off make 32 searches, each on a new bus so that clock and log start from
        // zero.
        FakeRadio radio = kind;
        radio.baud = baud;
        FakeBus bus;
        bus.ports[3] = {.radios = {radio}, .echo = echo};
        const SearchRun run = runSearch(bus);
        const std::string what = std::to_string(baud) + " baud, address " +
                                 std::to_string(radio.address) + (echo ? ", echoing bus" : "");
        ASSERT_EQ(run.result.radios.size(), 1u) << what;
        EXPECT_EQ(run.result.radios[0].address, radio.address) << what;
        EXPECT_EQ(run.result.radios[0].baud, baud) << what;
      }
    }
  }
}

TEST(ProbeProgress, EachPortIsCountedAndEndsWithWhatCameOfIt) {
  FakeBus bus;
  bus.ports[1] = {.radios = {{.address = 0x94, .baud = 19200}}};
  bus.ports[4] = {.open = OpenResult::Outcome::InUse};
  bus.ports[5] = {.open = OpenResult::Outcome::DeviceMissing};
  bus.ports[7] = {};
  const SearchRun run = runSearch(bus, {}, std::vector<int>{1, 4, 5, 7});
  const std::vector<std::string>& lines = run.observer.lines;
  // Looks for a whole line anywhere among those reported, so other progress lines may come
  // between. Just the last line has its place checked.
  const auto has = [&](const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
  };
  // The first number is the port's own, the second its place in the list: COM7 is the fourth of
  // four. A port that was not opened gets a line too, so the count has no gaps.
  for (const char* line :
       {"COM1 (1 of 4): opening", "COM1 (1 of 4): done, 1 radio found",
        "COM4 (2 of 4): in use, not searched", "COM5 (3 of 4): its device is missing, not searched",
        "COM7 (4 of 4): opening", "COM7 (4 of 4): done, no radio found"}) {
    EXPECT_TRUE(has(line)) << line;
  }
  EXPECT_EQ(lines.back(), "COM7 (4 of 4): done, no radio found") << "the last line ends the port";
  EXPECT_EQ(run.result.ports[2].outcome, PortReport::Outcome::DeviceMissing);
}

TEST(ProbeFigures, ARadioAtItsFactoryAddressOnALikelyRate) {
  // The first four rates in the order of the search, so the figures show what each further rate
  // costs.
  for (std::uint32_t baud : {19200u, 9600u, 115200u, 4800u}) {
    FakeBus bus;
    bus.ports[3] = {.radios = {{.address = 0x94, .baud = baud}}};
    QuietObserver observer;
    // Notes the clock at the first report and ignores later ones; -1 means none yet. A local class
    // cannot reach the test's variables, so the bus is handed over as a pointer, which must be set
    // before the search starts.
    struct Timing final : SearchObserver {
      FakeBus* bus = nullptr;
      Milliseconds at{-1};
      void progress(const std::string&) override {}
      void found(const FoundRadio&) override {
        if (at.count() < 0) at = bus->elapsed();
      }
    } timing;
    timing.bus = &bus;
    // Called directly, since runSearch brings an observer of its own and the time has to be taken
    // inside found.
    const SearchResult result = search(kOnePort, {}, bus, bus, timing, bus.stop);
    EXPECT_EQ(result.radios.size(), 1u);
    // The gap between the two figures is the sweep for a second radio at the same rate, which goes
    // on after the first was reported.
    std::cout << "[ figures  ] IC-7300 at " << baud << " baud: reported after " << timing.at.count()
              << " ms of waiting, search of its port done after " << bus.elapsed().count()
              << " ms\n";
  }
}

}  // namespace
}  // namespace kavu::probe
