#pragma once
// A fake bus of simulated radios behind fake COM ports, for kavu-probe's search. Each port has
// radios at addresses and baud rates, and may echo (a one-wire interface), add noise, hand its
// bytes over in small pieces, refuse to open or stop taking data. Time is the fake's own: a read
// that finds nothing waits its whole time, an answer comes when its radio's delay is over (also
// after the rate was changed), so the figures of a search come out exactly.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "probe_line.h"

namespace kavu::probe::testing {

struct FakeRadio {
  enum class TransmitRead { State, Ng, Silent };
  std::uint8_t address = 0x94;
  std::uint32_t baud = 19200;
  bool knowsId = true;  // old radios answer the ID request with NG, and a broadcast not at all
  std::optional<std::uint8_t> id{};  // the ID it gives; its address when not set
  TransmitRead transmitRead = TransmitRead::State;
  bool transmitting = false;
  Milliseconds delay{0};             // how long after the request its answer comes
  bool answersEveryAddress = false;  // answers a request to any address, from that address
};

struct FakePort {
  std::vector<FakeRadio> radios{};
  bool echo = false;
  Bytes noise{};          // sent after every request, before any answer
  std::size_t piece = 0;  // bytes per read; 0: everything at once
  OpenResult::Outcome open = OpenResult::Outcome::Opened;  // Failed gives a reason
  std::optional<std::size_t> writesBeforeFailing{};
  std::vector<std::uint32_t> refusedRates{};          // rates the adapter cannot do
  std::optional<std::size_t> kavuOpensAfterWrites{};  // kavu takes the port after that many
};

// One request frame; the frames of one write share its number.
struct Written {
  int port = 0;
  std::uint32_t baud = 0;
  Bytes bytes;
  std::size_t write = 0;
};

class FakeBus final : public LineOpener, public Clock {
 public:
  std::map<int, FakePort> ports;
  std::vector<Written> written;
  int openLines = 0;
  std::size_t writes = 0;
  std::optional<std::size_t> stopAfterWrites;  // sets `stop` once this many writes were made
  std::atomic<bool> stop{false};

  OpenResult open(int comPort) override;
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override { return now_; }
  void wait(Milliseconds time) { now_ += time; }
  [[nodiscard]] Milliseconds elapsed() const {
    return std::chrono::duration_cast<Milliseconds>(now_ - std::chrono::steady_clock::time_point{});
  }

 private:
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace kavu::probe::testing
