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
  FakeLine(FakeBus& bus, int port) : bus_(bus), port_(port) { ++bus_.openLines; }
  ~FakeLine() override { --bus_.openLines; }

  bool setBaudRate(std::uint32_t baud) override {
    const auto& refused = bus_.ports[port_].refusedRates;
    if (std::find(refused.begin(), refused.end(), baud) != refused.end()) return false;
    baud_ = baud;
    return true;
  }
  void discardInput() override { pending_.clear(); }

  bool write(std::span<const std::uint8_t> bytes) override {
    FakePort& port = bus_.ports[port_];
    if (port.writesBeforeFailing && writes_++ >= *port.writesBeforeFailing) return false;
    bus_.written.push_back({port_, baud_, Bytes(bytes.begin(), bytes.end())});
    if (bus_.stopAfterWrites && bus_.written.size() >= *bus_.stopAfterWrites) bus_.stop = true;
    Bytes line;
    if (port.echo) line.assign(bytes.begin(), bytes.end());
    line.insert(line.end(), port.noise.begin(), port.noise.end());
    for (const FakeRadio& radio : port.radios) {
      const Bytes reply = answerOf(radio, Bytes(bytes.begin(), bytes.end()));
      line.insert(line.end(), reply.begin(), reply.end());
    }
    const std::size_t piece = port.piece == 0 ? line.size() : port.piece;
    for (std::size_t at = 0; at < line.size(); at += piece) {
      pending_.emplace_back(
          line.begin() + static_cast<std::ptrdiff_t>(at),
          line.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, line.size())));
    }
    return true;
  }

  Bytes read(Milliseconds within) override {
    if (pending_.empty()) {
      bus_.wait(within);
      return {};
    }
    bus_.wait(Milliseconds(1));
    Bytes bytes = std::move(pending_.front());
    pending_.pop_front();
    return bytes;
  }

 private:
  Bytes answerOf(const FakeRadio& radio, const Bytes& request) const {
    if (radio.baud != baud_ || request.size() < 7) return {};
    const std::uint8_t to = request[2];
    const Bytes body(request.begin() + 4, request.end() - 1);
    const bool readId = body == Bytes{kReadIdCommand, kReadIdSubCommand};
    if (to == 0x00) {
      return readId && radio.knowsId ? answer(radio.address, {kReadIdCommand, kReadIdSubCommand,
                                                              radio.id.value_or(radio.address)})
                                     : Bytes{};
    }
    if (to != radio.address) return {};
    if (readId) {
      return radio.knowsId ? answer(radio.address, {kReadIdCommand, kReadIdSubCommand,
                                                    radio.id.value_or(radio.address)})
                           : answer(radio.address, {kNg});
    }
    switch (radio.transmitRead) {
      case FakeRadio::TransmitRead::State:
        return answer(radio.address, {kTransmitCommand, kTransmitStateSubCommand,
                                      static_cast<std::uint8_t>(radio.transmitting ? 1 : 0)});
      case FakeRadio::TransmitRead::Ng:
        return answer(radio.address, {kNg});
      case FakeRadio::TransmitRead::Silent:
        break;
    }
    return {};
  }

  FakeBus& bus_;
  int port_;
  std::uint32_t baud_ = 0;
  std::size_t writes_ = 0;
  std::deque<Bytes> pending_;
};

}  // namespace

OpenResult FakeBus::open(int comPort) {
  OpenResult result;
  const auto port = ports.find(comPort);
  result.outcome = port == ports.end() ? OpenResult::Outcome::NotFound : port->second.open;
  if (result.outcome == OpenResult::Outcome::Failed) result.reason = "the device refused";
  if (result.outcome == OpenResult::Outcome::Opened) {
    result.line = std::make_unique<FakeLine>(*this, comPort);
  }
  return result;
}

}  // namespace kavu::probe::testing
