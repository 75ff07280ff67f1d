#pragma once
// kavu's state as other programs may ask for it: the registered window message "KAVU_STATUS",
// kavu's own beside the host's. A program sends it to kavu's main window with wParam 1 and
// lParam 0; the window's answer is the state packed into the low 32 bits of the result (layout
// below, docs/ARCHITECTURE.md). Any other wParam or lParam is answered 0, and so is the message by
// a window that does not know it, so an answer is recognised by its format mark. The answer is a
// plain number: nothing of the sender's is read or written, and the sender may be 32- or 64-bit.
//
// The same code packs the answer in kavu and unpacks it in kavu-send, and says in words what it
// means.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/host_requests.h"
#include "app/link_watch.h"
#include "app/state_icon.h"
#include "app/watched_port.h"
#include "serial/serial_port.h"
#include "transmit/indicator.h"
#include "transmit/radio_answer.h"

namespace kavu {

inline constexpr std::string_view kStatusMessageName = "KAVU_STATUS";
// wParam of the questions the message asks: the station's state, and what became of the host's
// last transmit request (layouts below).
inline constexpr std::uint64_t kStatusQueryStation = 1;
inline constexpr std::uint64_t kStatusQueryLastRequest = 2;

// Bits of the answer, from the lowest:
//    0-7   port number, 1 to 255 (COM1 is 1); 0 when the port's number is none of these
//    8     the port is open
//    9     the port works: open, and its last write went out
//   10-12  why it does not work: 0 it works, 1 not open, 2 missing, 3 in use by another program,
//          4 refused the line settings, 5 did not take the frame in time, 6 device went away,
//          7 other failure
//   13-14  last transmit command: 0 none yet, 1 receive, 2 transmit
//   15     ... and it was written
//   16     the indicator shows transmit (red); else receive (green)
//   17-19  the radio's answer: 0 none (nothing asked, or asked at the broadcast address 0),
//          1 OK, 2 NG, 3 no answer in time
//   20     an answer is awaited (a command is out and its time not yet up)
//   21-23  the window's icon: 0 receive, 1 transmit, 2 port not working, 3 NG, 4 no answer
//   24-27  transmit commands tried so far, modulo 16 (written or not: a sender compares the count
//          before and after its request to learn whether the request led to a command)
//   28-31  the format mark, 5
struct StationStatus {
  int port = 0;
  bool portOpen = false;
  bool portWorking = false;
  PortError problem = PortError::None;
  FrameKind lastFrame = FrameKind::None;
  bool lastFrameWritten = false;
  bool indicatorTransmit = false;
  RadioAnswer answer = RadioAnswer::None;
  bool answerAwaited = false;
  IconState icon = IconState::Receive;
  std::uint8_t framesTried = 0;  // modulo 16

  friend bool operator==(const StationStatus&, const StationStatus&) = default;
};

inline constexpr std::uint32_t kStatusFormatMark = 5;

[[nodiscard]] std::uint32_t packStationStatus(const StationStatus& status);
// nullopt for anything that is not an answer in this format (0 from a window that does not know
// the message among them).
[[nodiscard]] std::optional<StationStatus> unpackStationStatus(std::uint64_t answer);

// The answer to the second question (wParam 2, lParam 0), the host's last transmit request
// (command 0, state 0 or 1; a click, an owed receive frame or the unkey at close are none), from
// the lowest bit:
//    0-15  host transmit requests handled so far, modulo 65536: the number of the last one (0
//          before the first). A sender that reads the number before its request and finds it one
//          higher after it knows that the rest of the answer is its own request's.
//   16-17  its frame: 0 none (the radio address could not be used), 1 receive, 2 transmit
//   18     ... and the port took it
//   19-21  the radio's answer to that frame: 0 none can come (not written, or written to the
//          broadcast address 0), 1 OK, 2 NG, 3 none in time (or the port closed, changed or lost
//          its device first), 4 awaited, 5 overtaken (another frame went out before it came)
//   22-27  0
//   28-31  the format mark of this answer, 6
inline constexpr std::uint32_t kRequestFormatMark = 6;
[[nodiscard]] std::uint32_t packHostRequest(const HostRequest& request);
// nullopt for anything that is not an answer in this format; the number is the packed 16 bits.
[[nodiscard]] std::optional<HostRequest> unpackHostRequest(std::uint64_t answer);

// The window's answer to the message: the packed state or last request for the questions above,
// 0 for anything else. Each callable is asked only for its own question.
template <typename Status, typename Request>
[[nodiscard]] std::uint32_t answerStatusQuery(std::uint64_t wParam, std::uint64_t lParam,
                                              Status&& status, Request&& request) {
  if (lParam != 0) return 0;
  if (wParam == kStatusQueryStation) return packStationStatus(status());
  if (wParam == kStatusQueryLastRequest) return packHostRequest(request());
  return 0;
}

// The state now, as the watched port, the indicator and the icon show it.
[[nodiscard]] StationStatus stationStatus(WatchedPort& port, Colour indicator);
// The same through a rig server: port 0, open and working while the server takes commands, the
// server's trouble as one of the port's problem kinds (serverProblemText says it).
[[nodiscard]] StationStatus stationStatus(const LinkWatch& server, Colour indicator);

// "COM3", or "kavu's port" for a number that is none.
[[nodiscard]] std::string portName(int port);
// Why the port does not work, in words a user can act on ("the port is missing (is the cable
// plugged in?)"); empty for None.
[[nodiscard]] std::string_view problemText(PortError problem);
// The same for a rig server.
[[nodiscard]] std::string_view serverProblemText(PortError problem);
// One line for people, and one JSON object for scripts (its fields without the braces, for a
// caller that adds fields of its own). `server` names the rig server kavu keys through
// ("rigctld 127.0.0.1:4532"; the answer then has port 0), which is not in the answer: the asker
// reads it from `Com\Link`; empty for the COM port.
[[nodiscard]] std::string statusLine(const StationStatus& status, std::string_view server = {});
[[nodiscard]] std::string statusJson(const StationStatus& status, std::string_view server = {});
[[nodiscard]] std::string statusJsonFields(const StationStatus& status,
                                           std::string_view server = {});
// "receive", "transmit", "none"; "OK", "NG", "no answer", "awaited", "overtaken", "none".
[[nodiscard]] std::string_view frameText(FrameKind kind);
[[nodiscard]] std::string_view requestAnswerText(RequestAnswer answer);
// A text as a JSON string, quotes and escapes included.
[[nodiscard]] std::string jsonString(std::string_view text);
// Why the last command was not written, naming the port: "COM3 could not be written: the port is
// missing (is the cable plugged in?)".
[[nodiscard]] std::string notWrittenReason(const StationStatus& status,
                                           std::string_view server = {});

}  // namespace kavu
