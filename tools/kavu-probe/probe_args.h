#pragma once
// kavu-probe's command line: what to search, and how to report it. Portable; main_win32.cpp only
// hands the arguments over.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "search.h"

namespace kavu::probe {

struct Options {
  SearchRequest search{};
  bool save = false;
  bool json = false;
  bool yes = false;  // --save without asking

  friend bool operator==(const Options&, const Options&) = default;
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
  std::string reason;
};
using ParseResult = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// `arguments` excludes the program name. Each option at most once; --port takes N or COMn,
// --baud one of kBaudRates, --address 1..223 in decimal or hex (0x94, &H94, 94h).
[[nodiscard]] ParseResult parseArguments(std::span<const std::string_view> arguments);

// An address as the user writes it: decimal, 0x.., &H.. or ..h; nullopt for anything else.
[[nodiscard]] std::optional<std::uint8_t> parseAddress(std::string_view text);

inline constexpr int kExitFound = 0;
inline constexpr int kExitNothingFound = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitPortsUnusable = 3;
// --save stored nothing because several radios were found: add --port (and --address).
inline constexpr int kExitSeveralRadios = 4;
// --save did not store every setting: the store refused one, or the search was stopped.
inline constexpr int kExitNotSaved = 5;
// --save stored nothing: the user did not say yes (or no answer came).
inline constexpr int kExitNotUsed = 6;
// --save stored the settings, but kavu does not run on them (it could not open the port, did not
// answer, or could not be started).
inline constexpr int kExitKavuNotOnIt = 7;

[[nodiscard]] std::string_view helpText();

}  // namespace kavu::probe
