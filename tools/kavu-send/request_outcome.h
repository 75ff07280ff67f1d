#pragma once
// What kavu-send makes of kavu's answers: whether the host request it sent has been carried out,
// and how; the status's verdict on whether kavu can key; and the one JSON object it prints with
// --json. Free of the platform, so that each outcome is tested natively.

#include <optional>
#include <string>
#include <string_view>

#include "app/host_requests.h"
#include "app/station_status.h"
#include "send_args.h"

namespace kavu::send {

struct Verdict {
  Outcome outcome = Outcome::Delivered;
  std::string reason;  // empty for Delivered
};

// The outcome of the transmit request that followed `before`, from the last request kavu tells
// of now (`after`) and kavu's state (which names the port in a reason); nullopt while it is still
// to come: kavu has not handled the request yet, or the radio's answer is awaited. `server` names
// the rig server kavu keys through, empty for the COM port (station_status.h).
[[nodiscard]] std::optional<Verdict> judgeRequest(const Request& request, const HostRequest& before,
                                                  const HostRequest& after,
                                                  const StationStatus& station,
                                                  std::string_view server = {});

// Whether kavu can key now: Delivered when its port works, CannotKey with the reason when not.
[[nodiscard]] Verdict judgeStation(const StationStatus& station, std::string_view server = {});

// The JSON object of a run: outcome, exit status and reason, then what is known: for status the
// state's fields, for a transmit request its record and the state after it.
[[nodiscard]] std::string outcomeJson(const Verdict& verdict, const Request* request,
                                      const std::optional<HostRequest>& record,
                                      const std::optional<StationStatus>& station,
                                      std::string_view server = {});

}  // namespace kavu::send
