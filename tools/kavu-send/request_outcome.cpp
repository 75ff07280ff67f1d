/*
 * Turns what kavu reports into an outcome with a reason, and into JSON. judgeRequest compares the
 * request records read before and after a send, and its nullopt tells the caller to ask again;
 * judgeStation looks at the port's state alone. Both put the server's name in the reason when
 * there is one, and the port's name otherwise. outcomeJson then prints the verdict with whatever
 * record and state were obtained.
 */
#include "request_outcome.h"

namespace kavu::send {
namespace {

constexpr std::uint32_t kNumberMask = 0xFFFF;  // the request number's 16 bits on the wire

std::string noAnswerReason(const StationStatus& station, std::string_view server) {
  if (!server.empty()) {
    return std::string(server) + ": the command went to the server, and it did not answer in time";
  }
  return portName(station.port) +
         ": the frame was written, but no radio answered it in time: check the radio's CI-V "
         "address and baud rate against kavu's, that the radio is on, and the cable (an "
         "interface that carries no answer back: use --one-way)";
}

}  // namespace

std::optional<Verdict> judgeRequest(const Request& request, const HostRequest& before,
                                    const HostRequest& after, const StationStatus& station,
                                    std::string_view server) {
  if (after.number == before.number) return std::nullopt;  // not handled yet
  // The count wraps at 16 bits, so 0 follows 65535. With 7 before, 8 is taken for this request,
  // while 9 means that another came in too and the record may be the other's.
  if (after.number != ((before.number + 1) & kNumberMask)) {
    return Verdict{Outcome::Overtaken,
                   "another program's request reached kavu together with this one: what became "
                   "of this one is not known"};
  }
  if (after.frame == FrameKind::None) {
    return Verdict{Outcome::NotWritten,
                   "kavu wrote no frame: the radio address in its radio list cannot be used "
                   "(choose a model, or type the radio's CI-V address)"};
  }
  // Tested ahead of oneWay: --one-way waives the radio's answer, not the writing of the frame.
  if (!after.written) return Verdict{Outcome::NotWritten, notWrittenReason(station, server)};
  if (request.oneWay) return Verdict{};
  switch (after.answer) {
    case RequestAnswer::None:  // the broadcast address: no radio answers it
    case RequestAnswer::Accepted:
      return Verdict{};
    case RequestAnswer::Awaited:
      return std::nullopt;
    case RequestAnswer::Refused:
      return Verdict{Outcome::Refused,
                     "the radio refused the frame (NG): it has no CI-V transmit command, or not "
                     "in its present mode (key it by its PTT line)"};
    case RequestAnswer::Missing:
      return Verdict{Outcome::NoAnswer, noAnswerReason(station, server)};
    case RequestAnswer::Overtaken:
      return Verdict{Outcome::Overtaken,
                     "another frame (a click on the indicator, or kavu's own unkey) went out "
                     "before the radio answered this one"};
  }
  // The switch has no default, so a value outside the enumeration ends here instead of passing for
  // success.
  return Verdict{Outcome::Unconfirmed, "kavu told an answer this kavu-send does not know"};
}

Verdict judgeStation(const StationStatus& station, std::string_view server) {
  if (station.portWorking) return {};
  // A port that does not work but gives no problem is described as Failed, so the reason is not
  // left without a cause.
  const PortError why = station.problem != PortError::None ? station.problem : PortError::Failed;
  if (!server.empty()) {
    return {Outcome::CannotKey, "kavu cannot key now: " + std::string(server) + ": " +
                                    std::string(serverProblemText(why))};
  }
  return {Outcome::CannotKey,
          "kavu cannot key now: " + portName(station.port) + ": " + std::string(problemText(why))};
}

std::string outcomeJson(const Verdict& verdict, const Request* request,
                        const std::optional<HostRequest>& record,
                        const std::optional<StationStatus>& station, std::string_view server) {
  std::string json = "{";
  // For status the state's fields stand at the top level, ahead of the outcome; a host request has
  // its state nested under "station" instead.
  if (request && request->action == Action::Status && station) {
    json += statusJsonFields(*station, server) + ",";
  }
  json += "\"outcome\":" + jsonString(outcomeName(verdict.outcome));
  json += ",\"exitStatus\":" + std::to_string(exitStatus(verdict.outcome));
  json += ",\"reason\":" + jsonString(verdict.reason);
  if (request && request->action == Action::HostRequest) {
    // There may be no record, as for exit or after a failed question; the key is then left out,
    // not written as null.
    if (record) {
      json += ",\"request\":{\"number\":" + std::to_string(record->number) +
              ",\"frame\":" + jsonString(frameText(record->frame)) +
              ",\"written\":" + (record->written ? "true" : "false") +
              ",\"radioAnswer\":" + jsonString(requestAnswerText(record->answer)) + "}";
    }
    if (station) json += ",\"station\":" + statusJson(*station, server);
  }
  return json + "}";
}

}  // namespace kavu::send
