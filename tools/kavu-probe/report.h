#pragma once
// What kavu-probe tells: one line per radio, a line per port that needs the user's attention,
// what to check when nothing was found, the JSON form for scripts, the exit status, and --save.

#include <optional>
#include <string>
#include <vector>

#include "probe_args.h"
#include "search.h"
#include "settings/settings_store.h"

namespace kavu::probe {

struct FoundServer;  // server_probe.h

// "COM3   19200 baud   address 0x94 (148)   IC-7300   transmit command: yes"
[[nodiscard]] std::string radioLine(const FoundRadio& radio);
// The models behind the radio's ID (or, without one, its address), "unknown model" when none.
[[nodiscard]] std::string modelText(const FoundRadio& radio);
// Lines about a port that could not be used or behaved oddly; empty for a plain search.
[[nodiscard]] std::vector<std::string> portLines(const PortReport& port, bool radioFound);
// What to check, when no radio was found.
[[nodiscard]] std::vector<std::string> nothingFoundLines(const SearchResult& result);

// The status of the search alone.
[[nodiscard]] int exitStatus(const SearchResult& result);

// The three entries --save writes, in the order written: section, key, value.
struct SavedEntry {
  std::string section;
  std::string key;
  std::string value;
  friend bool operator==(const SavedEntry&, const SavedEntry&) = default;
};
[[nodiscard]] std::vector<SavedEntry> settingsFor(const FoundRadio& radio);

struct SaveOutcome {
  bool saved = false;
  bool declined = false;  // the user did not say yes to the radio found
  std::vector<SavedEntry> written;
  std::string message;  // what was written, or why nothing was
};
// Writes kavu's settings for the one radio found; nothing when none, several, the search was
// stopped, or the store refuses (then what was already written is said).
[[nodiscard]] SaveOutcome saveFound(const SearchResult& result, SettingsStore& store);

// The status of the run: the search's, unless --save was asked and did not store everything.
[[nodiscard]] int exitStatus(const SearchResult& result, const std::optional<SaveOutcome>& save);

// What to do next after a find: the --save command to run; none when nothing was found, the
// search was stopped, or --save stored the radio or was told not to.
[[nodiscard]] std::optional<std::string> nextStepLine(const SearchResult& result,
                                                      const std::optional<SaveOutcome>& save);

// The whole result as one JSON object; `servers` are the rig servers that answered, `kavu` is
// the JSON of what kavu did (kavu_after.h), and `status` the run's exit status when it is not the
// search's and save's alone.
[[nodiscard]] std::string jsonReport(const SearchResult& result,
                                     const std::optional<SaveOutcome>& save,
                                     const std::vector<FoundServer>& servers,
                                     const std::string& kavu = "null",
                                     std::optional<int> status = std::nullopt);
[[nodiscard]] std::string jsonString(const std::string& text);

}  // namespace kavu::probe
