#pragma once
// The search for radios: which ports, baud rates and CI-V addresses are asked in which order,
// what counts as an answer, and when the search of a port stops. Portable; it reaches the ports
// only through probe_line.h.
//
// Only read requests go out: read transceiver ID (19 00) and the read form of the transmit-state
// command (1C 00 without data), never a frame that sets anything.
//
// On each port:
// 1. Every rate in turn (the likely ones first), the broadcast address is asked for the
//    transceiver ID. Radios that know the request answer it from their own address, with their
//    ID, as they answer a request to that address.
// 2. The factory addresses of the known models (every address from 01 to DF with --all) are then
//    asked one by one, at the rate where the broadcast was answered (a second radio on the bus may
//    have been drowned by the first), else at each rate where something may be listening. The
//    default search tells those rates by what the line shows: right after the broadcast, the
//    known addresses are asked all at once, in one write. A rate where nothing at all comes back,
//    neither to the broadcast nor to that write (no echo, no answer, not a byte), has no radio
//    that answers any of those addresses, so it is not asked one by one. Older radios that lack
//    the ID request answer NG from their address, which counts. A one-wire bus echoes every
//    request, so there every rate is asked one by one; --all asks one by one at every rate.
// 3. All radios on one bus run at one rate: once a radio has answered at a rate, no other rate is
//    tried on that port. With --address only that address is asked, with --baud only that rate.
// 4. Before the rate is changed, the line is listened to a while longer, so that a late answer
//    is taken at the rate it was asked at, not at the next one. Each radio heard is asked once
//    more at its rate (a find that does not answer again is dropped), then for its transmit
//    state, and reported when the port is done. A device that answers every address asked one
//    by one (a simulator, some bridges) is one device, reported once with the ID it gives.
// A request echoed by the bus (a one-wire CI-V interface) is recognised and skipped; bytes that
// are no CI-V frame are counted per rate, and frames from no radio address (the controller's own
// address or the broadcast address, other than the echo) are noted. A port that cannot be opened
// or stops taking data is reported and the search goes on with the next port. The stop flag ends
// the search between two reads; the port is closed on every way out.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "probe_line.h"

namespace kavu::probe {

// The CI-V baud rates of Icom radios, the likely ones first: the factory settings of current
// radios (19200 for most, 9600, 115200 on the newest), then the rest.
inline constexpr std::array<std::uint32_t, 8> kBaudRates{19200, 9600,  115200, 4800,
                                                         38400, 57600, 1200,   2400};
inline constexpr std::uint8_t kHighestAddress = 0xDF;

// The texts that name the baud rates: "1200, 2400, ... 115200" and "1200 to 115200".
[[nodiscard]] std::string baudRateList();
[[nodiscard]] std::string baudRateRange();

struct SearchRequest {
  std::optional<int> port{};
  std::optional<std::uint32_t> baud{};
  std::optional<std::uint8_t> address{};
  bool allAddresses = false;

  friend bool operator==(const SearchRequest&, const SearchRequest&) = default;
};

enum class TransmitCommand { Takes, RefusesNg, NoAnswer, NotAsked };

struct FoundRadio {
  int port = 0;
  std::uint32_t baud = 0;
  std::uint8_t address = 0;
  std::optional<std::uint8_t> id{};  // its transceiver ID, when it answered the ID request
  TransmitCommand transmit = TransmitCommand::NoAnswer;
  bool transmitting = false;  // the state it reported, when it takes the command
  // One device that answered every address it was asked at; `address` is then the one its ID
  // names (the first asked without an ID), and kavu reaches it there.
  bool everyAddress = false;

  friend bool operator==(const FoundRadio&, const FoundRadio&) = default;
};

struct PortReport {
  enum class Outcome {
    Searched,
    HeldByKavu,
    InUse,
    NotFound,
    DeviceMissing,
    CannotOpen,
    LineFailed,
    Stopped
  };
  int port = 0;
  Outcome outcome = Outcome::Searched;
  std::string reason{};                  // CannotOpen: the system's words
  bool echo = false;                     // the bus echoed the requests
  std::vector<std::uint32_t> noiseAt{};  // rates at which bytes came that were no CI-V frame
  bool strayFrames = false;              // CI-V frames from no radio address, other than the echo
};

struct SearchResult {
  std::vector<FoundRadio> radios{};
  std::vector<PortReport> ports{};
  bool stopped = false;
};

class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  // Where the search is: one line, often.
  virtual void progress(const std::string& line) = 0;
  // Once per radio, when its port is done.
  virtual void found(const FoundRadio& radio) = 0;
};

// The order of the search, also for the tests.
[[nodiscard]] std::vector<std::uint32_t> ratesToTry(const SearchRequest& request);
// The addresses asked one by one, the broadcast address not among them.
[[nodiscard]] std::vector<std::uint8_t> addressesToAsk(const SearchRequest& request);
// How long a request waits for its answers at that rate: the request, its echo and an answer on
// the line, and the time a radio and a USB adapter take.
[[nodiscard]] Milliseconds answerWait(std::uint32_t baud);
// How long the line is listened to before its rate is changed, for answers that come late.
inline constexpr Milliseconds kStragglerWait{200};
// How long a radio heard is given to answer the second ask, beyond answerWait.
inline constexpr Milliseconds kConfirmMargin{250};

// `presentPorts` are searched unless the request names a port.
[[nodiscard]] SearchResult search(std::span<const int> presentPorts, const SearchRequest& request,
                                  LineOpener& opener, const Clock& clock, SearchObserver& observer,
                                  const std::atomic<bool>& stop);

}  // namespace kavu::probe
