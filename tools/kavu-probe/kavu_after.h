#pragma once
// kavu around the search, as kavu-probe tells it: the question whether to use the radio found,
// and what kavu does afterwards (back on its port, on the radio found, or why not). Portable;
// main_win32.cpp asks kavu's window (app/port_handover.h) and starts kavu.

#include <optional>
#include <string>
#include <string_view>

#include "app/station_status.h"
#include "report.h"
#include "search.h"

namespace kavu::probe {

inline constexpr std::string_view kUseRadioQuestion =
    "Use this radio for kavu? Press Enter for yes, or n and Enter for no: ";

enum class Reply { Yes, No, NoAnswer };
// The user's line: empty or y/yes is yes, anything else no; nullopt (end of input) no answer.
[[nodiscard]] Reply parseReply(const std::optional<std::string>& line);
// What --save did when the user answered anything but yes.
[[nodiscard]] SaveOutcome notUsed(Reply reply);

// What kavu did once the search was over.
struct KavuAfter {
  enum class Kind {
    Untouched,     // kavu was not running or not asked (nothing stored, its port not searched)
    Answered,      // kavu reopened its port (on the settings stored, if any): `status` is its state
    NotAnswering,  // kavu's window did not answer
    NotStarted,    // kavu was not running and could not be started
  };
  Kind kind = Kind::Untouched;
  std::optional<StationStatus> status{};
  bool started = false;  // kavu-probe started it
};

// One line about kavu, none when there is nothing to say.
[[nodiscard]] std::optional<std::string> kavuLine(const KavuAfter& kavu,
                                                  const std::optional<SaveOutcome>& save);
// Whether the settings were stored and kavu does not run on them.
[[nodiscard]] bool kavuNotOnSaved(const KavuAfter& kavu, const std::optional<SaveOutcome>& save);

// What kavu did, as the JSON report's "kavu" member: null when untouched.
[[nodiscard]] std::string kavuJson(const KavuAfter& kavu, const std::optional<SaveOutcome>& save);

// The status of the whole run (report.h's, then: 6 the user said no, 7 kavu does not run on the
// settings stored).
[[nodiscard]] int exitStatus(const SearchResult& result, const std::optional<SaveOutcome>& save,
                             const KavuAfter& kavu);

}  // namespace kavu::probe
