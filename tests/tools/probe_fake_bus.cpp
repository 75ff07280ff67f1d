/*
 * Plays the radios' side of a search in simulated time. FakeBus::open hands out a FakeLine; its
 * write cuts the bytes into frames, logs them and queues echo, noise and answers by the moment
 * they are due, and its read moves the clock on and takes the front of that queue. The clock, the
 * log, the write count, the stop flag and the count of open lines belong to the bus and are shared
 * by its lines, so the bus must outlive them.
 */
#include "probe_fake_bus.h"

#include <algorithm>

#include "civ_reader.h"

namespace kavu::probe::testing {
namespace {

// The answer frame of a radio: FE FE E0 <address> <body> FD.
Bytes answer(std::uint8_t from, std::initializer_list<std::uint8_t> body) {
  Bytes frame{kPreamble, kPreamble, kController, from};
  for (std::uint8_t byte : body) frame.push_back(byte);
  frame.push_back(kEndOfMessage);
  return frame;
}

class FakeLine final : public ProbeLine {
 public:
  // Paired with the destructor, so openLines is back at 0 once the search has let go of its lines.
  FakeLine(FakeBus& bus, int port) : bus_(bus), port_(port) { ++bus_.openLines; }
  ~FakeLine() override { --bus_.openLines; }

  // Goes by this line's own writes, not the bus's: with kavuOpensAfterWrites = 3 the third write
  // still succeeds, and the port is taken from then on.
  bool takenByKavu() const override {
    const FakePort& port = bus_.ports.at(port_);
    return port.kavuOpensAfterWrites && writes_ >= *port.kavuOpensAfterWrites;
  }

  bool setBaudRate(std::uint32_t baud) override {
    if (takenByKavu()) return false;
    const auto& refused = bus_.ports[port_].refusedRates;
    if (std::find(refused.begin(), refused.end(), baud) != refused.end()) return false;
    baud_ = baud;
    return true;
  }
  // What has arrived goes; what is still on its way comes all the same.
  void discardInput() override {
    while (!pending_.empty() && pending_.front().at <= bus_.now()) pending_.pop_front();
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    FakePort& port = bus_.ports[port_];
    if (takenByKavu()) return false;
    // A refused write is neither counted nor logged: with a limit of 3, the fourth fails and
    // writes_ stays 3.
    if (port.writesBeforeFailing && writes_ >= *port.writesBeforeFailing) return false;
    ++writes_;
    const std::size_t write = ++bus_.writes;
    if (bus_.stopAfterWrites && write >= *bus_.stopAfterWrites) bus_.stop = true;
    if (port.echo) arrive(Bytes(bytes.begin(), bytes.end()), Milliseconds(0));
    // One write may carry many frames. Each ends with its FD; a tail without one is passed on as a
    // request of its own.
    for (std::size_t at = 0; at < bytes.size();) {
      const auto end =
          std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), kEndOfMessage);
      const Bytes request(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          end == bytes.end() ? end : end + 1);
      at += request.size();
      bus_.written.push_back({port_, baud_, request, write});
      arrive(port.noise, Milliseconds(0));
      // The answer is made now, at the present baud_, and only delivered later, so a change of
      // rate in between does not lose it.
      for (const FakeRadio& radio : port.radios) arrive(answerOf(radio, request), radio.delay);
    }
    return true;
  }

  Bytes read(Milliseconds within) override {
    const auto until = bus_.now() + within;
    // Nothing due in time costs the full wait. An answer due at 80 ms is missed by a first read of
    // 50 ms; a second one gets it after 30 ms more.
    if (pending_.empty() || pending_.front().at > until) {
      bus_.wait(within);
      return {};
    }
    if (pending_.front().at > bus_.now()) {
      bus_.wait(std::chrono::duration_cast<Milliseconds>(pending_.front().at - bus_.now()));
    } else {
      bus_.wait(Milliseconds(1));
    }
    Bytes bytes = std::move(pending_.front().bytes);
    pending_.pop_front();
    return bytes;
  }

 private:
  struct Arriving {
    std::chrono::steady_clock::time_point at;
    Bytes bytes;
  };

  void arrive(const Bytes& line, Milliseconds after) {
    if (line.empty()) return;
    const std::size_t piece = bus_.ports[port_].piece == 0 ? line.size() : bus_.ports[port_].piece;
    const auto at = bus_.now() + after;
    // In the order they come: a late answer goes behind what comes before it.
    auto where = std::find_if(pending_.begin(), pending_.end(),
                              [&](const Arriving& other) { return other.at > at; });
    for (std::size_t from = 0; from < line.size(); from += piece) {
      where = pending_.insert(where, {at, Bytes(line.begin() + static_cast<std::ptrdiff_t>(from),
                                                line.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                   from + piece, line.size())))});
      // insert returns the new piece; without this step the next one would go in front of it and
      // the frame would arrive back to front.
      ++where;
    }
  }

  Bytes answerOf(const FakeRadio& radio, const Bytes& request) const {
    // Seven bytes are two preambles, two addresses, command, subcommand and FD.
    if (radio.baud != baud_ || request.size() < 7) return {};
    const std::uint8_t to = request[2];
    const Bytes body(request.begin() + 4, request.end() - 1);
    const bool readId = body == Bytes{kReadIdCommand, kReadIdSubCommand};
    const std::uint8_t id = radio.id.value_or(radio.address);
    if (to == 0x00) {
      return readId && radio.knowsId
                 ? answer(radio.address, {kReadIdCommand, kReadIdSubCommand, id})
                 : Bytes{};
    }
    if (to != radio.address && !radio.answersEveryAddress) return {};
    if (readId) {
      return radio.knowsId ? answer(to, {kReadIdCommand, kReadIdSubCommand, id})
                           : answer(to, {kNg});
    }
    switch (radio.transmitRead) {
      case FakeRadio::TransmitRead::State:
        return answer(to, {kTransmitCommand, kTransmitStateSubCommand,
                           static_cast<std::uint8_t>(radio.transmitting ? 1 : 0)});
      case FakeRadio::TransmitRead::Ng:
        return answer(to, {kNg});
      case FakeRadio::TransmitRead::Silent:
        break;
    }
    return {};
  }

  FakeBus& bus_;
  int port_;
  std::uint32_t baud_ = 0;
  std::size_t writes_ = 0;
  std::deque<Arriving> pending_;
};

}  // namespace

OpenResult FakeBus::open(int comPort) {
  OpenResult result;
  // find rather than [], which would create the missing port.
  const auto port = ports.find(comPort);
  result.outcome = port == ports.end() ? OpenResult::Outcome::NotFound : port->second.open;
  if (result.outcome == OpenResult::Outcome::Failed) result.reason = "the device refused";
  if (result.outcome == OpenResult::Outcome::Opened) {
    result.line = std::make_unique<FakeLine>(*this, comPort);
  }
  return result;
}

}  // namespace kavu::probe::testing
