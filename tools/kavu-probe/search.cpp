#include "search.h"

#include <algorithm>

#include "app/known_radios.h"
#include "civ_reader.h"

namespace kavu::probe {
namespace {

// What a radio and a USB serial adapter add to the time the bytes take on the line: the radio
// answers within a few milliseconds, an adapter hands bytes over every 16 ms.
constexpr Milliseconds kAnswerMargin{50};
// A request (7 bytes), its echo (7) and an answer (8) at 10 bits a character.
constexpr std::uint32_t kBitsOnTheLine = (7 + 7 + 8) * 10;
// Progress lines during a long run of addresses, so that a slow search never looks hung.
constexpr std::size_t kAddressesPerProgressLine = 32;

constexpr std::array<std::uint8_t, 2> kReadIdBody{kReadIdCommand, kReadIdSubCommand};
constexpr std::array<std::uint8_t, 2> kTransmitReadBody{kTransmitCommand, kTransmitStateSubCommand};

std::string portName(int port) {
  return "COM" + std::to_string(port);
}

std::string hexAddress(std::uint8_t address) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[address >> 4], kDigits[address & 0x0F]};
}

bool isRadioAddress(std::uint8_t address) {
  return address != radios::kBroadcastAddress && address <= kHighestAddress;
}

// What came back for one request.
struct Heard {
  struct Station {
    std::uint8_t address = 0;
    std::optional<std::uint8_t> id;
  };
  std::vector<Station> stations;  // radios that answered or spoke, in the order heard
  std::vector<std::vector<std::uint8_t>> bodies;  // answers from the asked address, to us
  bool echo = false;
  bool noise = false;
  bool lineFailed = false;

  void add(std::uint8_t address, std::optional<std::uint8_t> id) {
    for (Station& station : stations) {
      if (station.address == address) {
        if (id) station.id = id;
        return;
      }
    }
    stations.push_back({address, id});
  }
};

class PortSearch {
 public:
  PortSearch(int port, ProbeLine& line, const Clock& clock, SearchObserver& observer,
             const std::atomic<bool>& stop, SearchResult& result, PortReport& report)
      : port_(port),
        line_(line),
        clock_(clock),
        observer_(observer),
        stop_(stop),
        result_(result),
        report_(report) {}

  void run(const SearchRequest& request);

 private:
  [[nodiscard]] bool stopped() const { return stop_.load() || failed_; }
  [[nodiscard]] bool useRate(std::uint32_t baud);
  Heard ask(std::uint8_t to, std::span<const std::uint8_t> body);
  void take(const CivFrame& frame, std::uint8_t to, std::span<const std::uint8_t> request,
            Heard& heard) const;
  // Asks for the ID; reports every radio newly heard. True when one was.
  bool askForId(std::uint8_t to);
  void report(std::uint8_t address, std::optional<std::uint8_t> id);
  void checkTransmitCommand(FoundRadio& radio);
  [[nodiscard]] bool knows(std::uint8_t address) const;
  void sweep(const std::vector<std::uint8_t>& addresses);

  int port_;
  ProbeLine& line_;
  const Clock& clock_;
  SearchObserver& observer_;
  const std::atomic<bool>& stop_;
  SearchResult& result_;
  PortReport& report_;
  std::optional<std::uint32_t> baud_;
  bool failed_ = false;
};

bool PortSearch::useRate(std::uint32_t baud) {
  if (baud_ == baud) return true;
  if (!line_.setBaudRate(baud)) {
    // Some adapters cannot do every rate; the others are still worth asking.
    observer_.progress(portName(port_) + " does not take " + std::to_string(baud) +
                       " baud: skipped");
    baud_.reset();
    return false;
  }
  baud_ = baud;
  return true;
}

void PortSearch::take(const CivFrame& frame, std::uint8_t to, std::span<const std::uint8_t> request,
                      Heard& heard) const {
  if (frame.from == kController) {
    // Our own request, as a one-wire bus gives it back; another controller's frames are no answer.
    if (frame.to == to && std::ranges::equal(frame.body, request)) heard.echo = true;
    return;
  }
  if (frame.to != kController || !isRadioAddress(frame.from)) return;
  const bool idAnswer = frame.body.size() == 3 && frame.body[0] == kReadIdCommand &&
                        frame.body[1] == kReadIdSubCommand;
  // An ID answer names its radio wherever it comes from. Anything else counts only from the
  // address asked: bytes at a wrong baud rate can happen to look like a short frame.
  if (idAnswer) {
    heard.add(frame.from, frame.body[2]);
  } else if (frame.from == to) {
    heard.add(frame.from, std::nullopt);
  }
  if (frame.from == to) heard.bodies.push_back(frame.body);
}

Heard PortSearch::ask(std::uint8_t to, std::span<const std::uint8_t> body) {
  Heard heard;
  const std::vector<std::uint8_t> request = requestFrame(to, body);
  line_.discardInput();
  if (!line_.write(request)) {
    heard.lineFailed = true;
    failed_ = true;
    report_.outcome = PortReport::Outcome::LineFailed;
    return heard;
  }
  CivReader reader;
  std::vector<CivFrame> frames;
  const auto deadline = clock_.now() + answerWait(*baud_);
  while (!stop_.load()) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - clock_.now());
    if (left.count() <= 0) break;
    const Bytes bytes = line_.read(left);
    if (bytes.empty()) break;
    reader.push(bytes, frames);
    for (const CivFrame& frame : frames) take(frame, to, body, heard);
    frames.clear();
    // A request to one address is answered once; a broadcast may be answered by several radios.
    if (to != radios::kBroadcastAddress && !heard.bodies.empty()) break;
  }
  heard.noise = reader.noiseBytes() > 0;
  if (heard.echo) report_.echo = true;
  if (heard.noise && std::ranges::find(report_.noiseAt, *baud_) == report_.noiseAt.end()) {
    report_.noiseAt.push_back(*baud_);
  }
  return heard;
}

bool PortSearch::knows(std::uint8_t address) const {
  return std::ranges::any_of(result_.radios, [&](const FoundRadio& radio) {
    return radio.port == port_ && radio.address == address;
  });
}

void PortSearch::checkTransmitCommand(FoundRadio& radio) {
  const Heard heard = ask(radio.address, kTransmitReadBody);
  for (const auto& answer : heard.bodies) {
    if (answer.size() == 1 && answer[0] == kNg) {
      radio.transmit = TransmitCommand::RefusesNg;
      return;
    }
    if (answer.size() == 3 && answer[0] == kTransmitCommand &&
        answer[1] == kTransmitStateSubCommand) {
      radio.transmit = TransmitCommand::Takes;
      radio.transmitting = answer[2] == 0x01;
      return;
    }
  }
}

void PortSearch::report(std::uint8_t address, std::optional<std::uint8_t> id) {
  FoundRadio radio;
  radio.port = port_;
  radio.baud = *baud_;
  radio.address = address;
  radio.id = id;
  checkTransmitCommand(radio);
  result_.radios.push_back(radio);
  observer_.found(radio);
}

bool PortSearch::askForId(std::uint8_t to) {
  const Heard heard = ask(to, kReadIdBody);
  bool any = false;
  for (const Heard::Station& station : heard.stations) {
    if (knows(station.address) || stopped()) continue;
    report(station.address, station.id);
    any = true;
  }
  return any;
}

void PortSearch::sweep(const std::vector<std::uint8_t>& addresses) {
  std::size_t asked = 0;
  for (std::uint8_t address : addresses) {
    if (stopped()) return;
    if (!knows(address)) askForId(address);
    if (++asked % kAddressesPerProgressLine == 0 && asked < addresses.size()) {
      observer_.progress(portName(port_) + " at " + std::to_string(*baud_) +
                         " baud: " + std::to_string(asked) + " of " +
                         std::to_string(addresses.size()) + " addresses asked");
    }
  }
}

void PortSearch::run(const SearchRequest& request) {
  const std::vector<std::uint32_t> rates = ratesToTry(request);
  const std::vector<std::uint8_t> addresses = addressesToAsk(request);
  const std::string name = portName(port_);
  std::optional<std::uint32_t> busRate;

  if (!request.address) {
    for (std::uint32_t baud : rates) {
      if (stopped()) break;
      if (!useRate(baud)) continue;
      observer_.progress(name + " at " + std::to_string(baud) + " baud: asking every radio");
      if (askForId(radios::kBroadcastAddress)) {
        busRate = baud;
        break;
      }
    }
  }
  const std::vector<std::uint32_t> sweepRates =
      busRate ? std::vector<std::uint32_t>{*busRate} : rates;
  for (std::size_t i = 0; i < sweepRates.size() && !stopped(); ++i) {
    if (!useRate(sweepRates[i])) continue;
    const std::string what = addresses.size() == 1
                                 ? "address " + hexAddress(addresses[0])
                                 : std::to_string(addresses.size()) + " addresses";
    observer_.progress(name + " at " + std::to_string(sweepRates[i]) + " baud: asking " + what +
                       " (rate " + std::to_string(i + 1) + " of " +
                       std::to_string(sweepRates.size()) + ")");
    const std::size_t before = result_.radios.size();
    sweep(addresses);
    if (result_.radios.size() > before) break;
  }
  if (failed_ && report_.outcome == PortReport::Outcome::Searched) {
    report_.outcome = PortReport::Outcome::LineFailed;
  }
  if (stop_.load()) report_.outcome = PortReport::Outcome::Stopped;
}

PortReport::Outcome openFailure(OpenResult::Outcome outcome) {
  switch (outcome) {
    case OpenResult::Outcome::InUse:
      return PortReport::Outcome::InUse;
    case OpenResult::Outcome::NotFound:
      return PortReport::Outcome::NotFound;
    case OpenResult::Outcome::Opened:
    case OpenResult::Outcome::Failed:
      break;
  }
  return PortReport::Outcome::CannotOpen;
}

}  // namespace

std::vector<std::uint32_t> ratesToTry(const SearchRequest& request) {
  if (request.baud) return {*request.baud};
  return {kBaudRates.begin(), kBaudRates.end()};
}

std::vector<std::uint8_t> addressesToAsk(const SearchRequest& request) {
  if (request.address) return {*request.address};
  if (!request.allAddresses) return radios::factoryAddresses();
  std::vector<std::uint8_t> all = radios::factoryAddresses();
  for (int address = 0x01; address <= kHighestAddress; ++address) {
    const auto byte = static_cast<std::uint8_t>(address);
    if (std::ranges::find(all, byte) == all.end()) all.push_back(byte);
  }
  return all;
}

Milliseconds answerWait(std::uint32_t baud) {
  const auto lineMs = (kBitsOnTheLine * 1000 + baud - 1) / baud;
  return kAnswerMargin + Milliseconds(lineMs);
}

SearchResult search(std::span<const int> presentPorts, const SearchRequest& request,
                    LineOpener& opener, const Clock& clock, SearchObserver& observer,
                    const std::atomic<bool>& stop) {
  SearchResult result;
  std::vector<int> ports(presentPorts.begin(), presentPorts.end());
  if (request.port) ports = {*request.port};
  for (int port : ports) {
    if (stop.load()) break;
    PortReport report;
    report.port = port;
    observer.progress(portName(port) + ": opening");
    OpenResult opened = opener.open(port);
    if (opened.outcome != OpenResult::Outcome::Opened || !opened.line) {
      report.outcome = openFailure(opened.outcome);
      report.reason = opened.reason;
    } else {
      PortSearch(port, *opened.line, clock, observer, stop, result, report).run(request);
    }
    // The line closes here, before the next port is opened.
    opened.line.reset();
    result.ports.push_back(std::move(report));
  }
  result.stopped = stop.load();
  return result;
}

}  // namespace kavu::probe
