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
constexpr std::uint32_t kCharactersOnTheLine = 7 + 7 + 8;
constexpr std::uint32_t kAnswerCharacters = 8;
// Progress lines during a long run of addresses, so that a slow search never looks hung.
constexpr std::size_t kAddressesPerProgressLine = 32;
// A bus with radios at this many of the addresses asked, and at no other, is no bus of radios:
// one device answers whatever it is asked (simulators and some bridges do).
constexpr std::size_t kEveryAddressAtLeast = 3;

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

Milliseconds lineTime(std::size_t characters, std::uint32_t baud) {
  return Milliseconds((characters * 10 * 1000 + baud - 1) / baud);
}

// One of the requests this search sends, as a one-wire bus gives it back, late or not.
bool isOwnRequest(const CivFrame& frame) {
  return frame.from == kController && frame.body.size() == 2 &&
         (std::ranges::equal(frame.body, kReadIdBody) ||
          std::ranges::equal(frame.body, kTransmitReadBody));
}

// What came back for one request.
struct Heard {
  struct Station {
    std::uint8_t address = 0;
    std::optional<std::uint8_t> id;
  };
  std::vector<Station> stations;  // radios that answered or spoke, in the order heard
  std::vector<std::vector<std::uint8_t>> bodies;  // answers from the asked address, to us
  bool anything = false;                          // a byte of any kind
  bool echo = false;
  bool noise = false;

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
  [[nodiscard]] bool send(std::span<const std::uint8_t> bytes);
  void leaveToKavu();
  Heard ask(std::uint8_t to, std::span<const std::uint8_t> body, Milliseconds extra = {});
  void listen(Heard& heard, std::uint8_t to, std::span<const std::uint8_t> body,
              std::chrono::steady_clock::time_point until, bool untilAnswered);
  void take(const CivFrame& frame, std::uint8_t to, std::span<const std::uint8_t> request,
            Heard& heard) const;
  // The known addresses asked all at once, and the line listened to for a while after.
  Heard askAllAtOnce(const std::vector<std::uint8_t>& addresses);
  // Listens for late answers before the rate is changed; true when a radio was newly heard.
  bool finishRate();
  // Takes the radios heard as found at this rate; true when one was new.
  bool keep(const Heard& heard);
  [[nodiscard]] bool knows(std::uint8_t address) const;
  void sweep(const std::vector<std::uint8_t>& addresses);
  [[nodiscard]] std::vector<FoundRadio> heardRadios() const;
  [[nodiscard]] bool confirm(FoundRadio& radio);
  void checkTransmitCommand(FoundRadio& radio);
  void reportHeard();

  int port_;
  ProbeLine& line_;
  const Clock& clock_;
  SearchObserver& observer_;
  const std::atomic<bool>& stop_;
  SearchResult& result_;
  PortReport& report_;
  std::optional<std::uint32_t> baud_;
  bool failed_ = false;
  std::vector<Heard::Station> heard_;  // radios heard at baud_, not yet reported
  // The last request, while its late answers may still come at this rate.
  bool lateAnswersDue_ = false;
  std::uint8_t lastTo_ = 0;
  std::array<std::uint8_t, 2> lastBody_{};
  std::size_t sweepAsked_ = 0;
  std::size_t sweepAnswered_ = 0;
};

bool PortSearch::useRate(std::uint32_t baud) {
  if (baud_ == baud) return true;
  lateAnswersDue_ = false;
  if (!line_.setBaudRate(baud)) {
    if (line_.takenByKavu()) {
      leaveToKavu();
      return false;
    }
    // Some adapters cannot do every rate; the others are still worth asking.
    observer_.progress(portName(port_) + " does not take " + std::to_string(baud) +
                       " baud: skipped");
    baud_.reset();
    return false;
  }
  baud_ = baud;
  return true;
}

bool PortSearch::send(std::span<const std::uint8_t> bytes) {
  line_.discardInput();
  if (line_.write(bytes)) return true;
  if (line_.takenByKavu()) {
    leaveToKavu();
  } else {
    failed_ = true;
    report_.outcome = PortReport::Outcome::LineFailed;
  }
  return false;
}

// kavu opened the port during the search: the port is left to it, as if it had held it from the
// start.
void PortSearch::leaveToKavu() {
  failed_ = true;
  report_.outcome = PortReport::Outcome::HeldByKavu;
  heard_.clear();
}

void PortSearch::take(const CivFrame& frame, std::uint8_t to, std::span<const std::uint8_t> request,
                      Heard& heard) const {
  if (isOwnRequest(frame)) {
    if (frame.to == to && std::ranges::equal(frame.body, request)) heard.echo = true;
    return;
  }
  if (!isRadioAddress(frame.from)) {
    // Another controller, a hub or a program on the same line: no radio says this.
    report_.strayFrames = true;
    return;
  }
  if (frame.to != kController) return;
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

void PortSearch::listen(Heard& heard, std::uint8_t to, std::span<const std::uint8_t> body,
                        std::chrono::steady_clock::time_point until, bool untilAnswered) {
  CivReader reader;
  std::vector<CivFrame> frames;
  while (!stop_.load()) {
    const auto left = std::chrono::duration_cast<Milliseconds>(until - clock_.now());
    if (left.count() <= 0) break;
    const Bytes bytes = line_.read(left);
    if (bytes.empty()) break;
    heard.anything = true;
    reader.push(bytes, frames);
    for (const CivFrame& frame : frames) take(frame, to, body, heard);
    frames.clear();
    // A request to one address is answered once; a broadcast may be answered by several radios.
    if (untilAnswered && !heard.bodies.empty()) break;
  }
  heard.noise = heard.noise || reader.noiseBytes() > 0;
  if (heard.echo) report_.echo = true;
  if (heard.noise && std::ranges::find(report_.noiseAt, *baud_) == report_.noiseAt.end()) {
    report_.noiseAt.push_back(*baud_);
  }
}

Heard PortSearch::ask(std::uint8_t to, std::span<const std::uint8_t> body, Milliseconds extra) {
  Heard heard;
  if (!send(requestFrame(to, body))) return heard;
  listen(heard, to, body, clock_.now() + answerWait(*baud_) + extra,
         to != radios::kBroadcastAddress);
  lateAnswersDue_ = true;
  lastTo_ = to;
  std::ranges::copy(body.first(2), lastBody_.begin());
  return heard;
}

Heard PortSearch::askAllAtOnce(const std::vector<std::uint8_t>& addresses) {
  Bytes requests;
  for (std::uint8_t address : addresses) {
    const std::vector<std::uint8_t> request = requestFrame(address, kReadIdBody);
    requests.insert(requests.end(), request.begin(), request.end());
  }
  Heard heard;
  if (!send(requests)) return heard;
  // The write may come back before its bytes are on the line; its wait covers them, the last
  // answer, and the late answers too.
  const auto until = clock_.now() + lineTime(requests.size() + kAnswerCharacters, *baud_) +
                     kAnswerMargin + kStragglerWait;
  listen(heard, radios::kBroadcastAddress, kReadIdBody, until, false);
  lateAnswersDue_ = false;
  return heard;
}

bool PortSearch::finishRate() {
  if (!lateAnswersDue_ || !baud_ || stopped()) return false;
  lateAnswersDue_ = false;
  Heard heard;
  listen(heard, lastTo_, lastBody_, clock_.now() + kStragglerWait, false);
  return keep(heard);
}

bool PortSearch::knows(std::uint8_t address) const {
  return std::ranges::any_of(heard_, [&](const Heard::Station& s) { return s.address == address; });
}

bool PortSearch::keep(const Heard& heard) {
  bool any = false;
  for (const Heard::Station& station : heard.stations) {
    if (knows(station.address)) continue;
    heard_.push_back(station);
    any = true;
  }
  return any;
}

void PortSearch::sweep(const std::vector<std::uint8_t>& addresses) {
  sweepAsked_ = 0;
  sweepAnswered_ = 0;
  for (std::uint8_t address : addresses) {
    if (stopped()) return;
    ++sweepAsked_;
    if (knows(address)) {
      ++sweepAnswered_;
    } else {
      const Heard heard = ask(address, kReadIdBody);
      if (!heard.bodies.empty()) ++sweepAnswered_;
      keep(heard);
    }
    if (sweepAsked_ % kAddressesPerProgressLine == 0 && sweepAsked_ < addresses.size()) {
      observer_.progress(portName(port_) + " at " + std::to_string(*baud_) +
                         " baud: " + std::to_string(sweepAsked_) + " of " +
                         std::to_string(addresses.size()) + " addresses asked");
    }
  }
}

std::vector<FoundRadio> PortSearch::heardRadios() const {
  std::vector<FoundRadio> radios;
  if (sweepAsked_ >= kEveryAddressAtLeast && sweepAnswered_ == sweepAsked_) {
    FoundRadio device{.port = port_, .baud = *baud_, .address = heard_.front().address};
    device.everyAddress = true;
    device.id = heard_.front().id;
    for (const Heard::Station& station : heard_) {
      if (station.id != device.id) device.id.reset();
    }
    if (device.id && isRadioAddress(*device.id)) device.address = *device.id;
    radios.push_back(device);
    return radios;
  }
  for (const Heard::Station& station : heard_) {
    radios.push_back({.port = port_, .baud = *baud_, .address = station.address, .id = station.id});
  }
  return radios;
}

// A second ask at the same rate, with time to spare: an answer that came late from a radio at
// the rate asked before does not come again here.
bool PortSearch::confirm(FoundRadio& radio) {
  const Heard heard = ask(radio.address, kReadIdBody, kConfirmMargin);
  if (heard.bodies.empty()) return false;
  for (const Heard::Station& station : heard.stations) {
    if (station.address == radio.address && station.id && !radio.everyAddress)
      radio.id = station.id;
  }
  return true;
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

void PortSearch::reportHeard() {
  if (heard_.empty()) return;
  for (FoundRadio radio : heardRadios()) {
    if (stopped()) {
      // Heard, but the search ends here: nothing more is asked.
      radio.transmit = TransmitCommand::NotAsked;
    } else if (!confirm(radio)) {
      observer_.progress(portName(port_) + " at " + std::to_string(radio.baud) + " baud: address " +
                         hexAddress(radio.address) + " answered once but not again: not counted");
      continue;
    } else {
      checkTransmitCommand(radio);
    }
    result_.radios.push_back(radio);
    observer_.found(radio);
  }
  heard_.clear();
}

void PortSearch::run(const SearchRequest& request) {
  const std::vector<std::uint32_t> rates = ratesToTry(request);
  const std::vector<std::uint8_t> addresses = addressesToAsk(request);
  const bool quick = !request.allAddresses && !request.address;
  const std::string name = portName(port_);
  std::optional<std::uint32_t> busRate;
  std::vector<std::uint32_t> listening;  // rates where something came back

  if (!request.address) {
    for (std::uint32_t baud : rates) {
      if (stopped()) break;
      if (!useRate(baud)) continue;
      observer_.progress(name + " at " + std::to_string(baud) + " baud: asking every radio");
      const Heard broadcast = ask(radios::kBroadcastAddress, kReadIdBody);
      bool heardHere = keep(broadcast);
      bool somethingBack = broadcast.anything;
      if (quick && !heardHere && !somethingBack && !stopped()) {
        // The radios' ID answers name them here too, and at this rate: the line is still at it.
        const Heard all = askAllAtOnce(addresses);
        somethingBack = all.anything;
        heardHere = keep(all);
      }
      if (finishRate()) heardHere = true;
      if (somethingBack) listening.push_back(baud);
      if (heardHere) {
        busRate = baud;
        break;
      }
    }
  }
  std::vector<std::uint32_t> sweepRates = quick ? listening : rates;
  if (busRate) sweepRates = {*busRate};
  for (std::size_t i = 0; i < sweepRates.size() && !stopped(); ++i) {
    if (!useRate(sweepRates[i])) continue;
    const std::string what = addresses.size() == 1
                                 ? "address " + hexAddress(addresses[0])
                                 : std::to_string(addresses.size()) + " addresses";
    observer_.progress(name + " at " + std::to_string(sweepRates[i]) + " baud: asking " + what +
                       " (rate " + std::to_string(i + 1) + " of " +
                       std::to_string(sweepRates.size()) + ")");
    sweep(addresses);
    // The last rate needs no wait for late answers: nothing is asked after it.
    if (!heard_.empty() || (i + 1 < sweepRates.size() && finishRate())) break;
  }
  if (!heard_.empty() && !baud_) heard_.clear();
  reportHeard();
  if (failed_ && report_.outcome == PortReport::Outcome::Searched) {
    report_.outcome = PortReport::Outcome::LineFailed;
  }
  if (stop_.load()) report_.outcome = PortReport::Outcome::Stopped;
}

PortReport::Outcome openFailure(OpenResult::Outcome outcome) {
  switch (outcome) {
    case OpenResult::Outcome::HeldByKavu:
      return PortReport::Outcome::HeldByKavu;
    case OpenResult::Outcome::InUse:
      return PortReport::Outcome::InUse;
    case OpenResult::Outcome::NotFound:
      return PortReport::Outcome::NotFound;
    case OpenResult::Outcome::DeviceMissing:
      return PortReport::Outcome::DeviceMissing;
    case OpenResult::Outcome::Opened:
    case OpenResult::Outcome::Failed:
      break;
  }
  return PortReport::Outcome::CannotOpen;
}

std::string doneText(const PortReport& report, std::span<const FoundRadio> radios) {
  switch (report.outcome) {
    case PortReport::Outcome::HeldByKavu:
      return "kavu's port, not searched";
    case PortReport::Outcome::InUse:
      return "in use, not searched";
    case PortReport::Outcome::NotFound:
      return "not present, not searched";
    case PortReport::Outcome::DeviceMissing:
      return "its device is missing, not searched";
    case PortReport::Outcome::CannotOpen:
      return "cannot be opened, not searched";
    case PortReport::Outcome::LineFailed:
      return "stopped taking data, search ended";
    case PortReport::Outcome::Stopped:
      return "search stopped";
    case PortReport::Outcome::Searched:
      break;
  }
  if (radios.size() == 1 && radios.front().everyAddress) {
    return "done, one device that answers every address";
  }
  if (radios.empty()) return "done, no radio found";
  return "done, " + std::to_string(radios.size()) + (radios.size() == 1 ? " radio" : " radios") +
         " found";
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
  return kAnswerMargin + lineTime(kCharactersOnTheLine, baud);
}

SearchResult search(std::span<const int> presentPorts, const SearchRequest& request,
                    LineOpener& opener, const Clock& clock, SearchObserver& observer,
                    const std::atomic<bool>& stop) {
  SearchResult result;
  std::vector<int> ports(presentPorts.begin(), presentPorts.end());
  if (request.port) ports = {*request.port};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (stop.load()) break;
    const int port = ports[i];
    const std::string label =
        portName(port) + " (" + std::to_string(i + 1) + " of " + std::to_string(ports.size()) + ")";
    PortReport report;
    report.port = port;
    observer.progress(label + ": opening");
    OpenResult opened = opener.open(port);
    const std::size_t before = result.radios.size();
    if (opened.outcome != OpenResult::Outcome::Opened || !opened.line) {
      report.outcome = openFailure(opened.outcome);
      report.reason = opened.reason;
    } else {
      PortSearch(port, *opened.line, clock, observer, stop, result, report).run(request);
    }
    // The line closes here, before the next port is opened.
    opened.line.reset();
    observer.progress(label + ": " + doneText(report, std::span(result.radios).subspan(before)));
    result.ports.push_back(std::move(report));
  }
  result.stopped = stop.load();
  return result;
}

}  // namespace kavu::probe
