/*
 * Turns the command line into an Options value, or prints the first error with the usage text and
 * returns nothing. parseOptions handles the plain flags itself and passes an option with a value
 * to takeOption, which stores paths as text and sends numbers through parseNumber to
 * takeNumberOption for range checks.
 */
#include "sim_options.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "sim_line.h"

namespace kavu::sim {
namespace {

// The whole text must be digits of its base: "0x1F" gives 31 and "010" gives 10, while "12a",
// "-1", a bare "0x" and a number too big for the type are refused.
std::optional<unsigned long long> parseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each returns the option's error, or nothing when it was taken.
std::optional<std::string> takeNumberOption(std::string_view name, unsigned long long number,
                                            Options& options) {
  if (name == "--address") {
    // 00 is the broadcast address and FA..FF are the bus's codes; no radio has them.
    if (number == 0 || number > 0xEF) return "--address takes 1..239 (0x01..0xEF)";
    // The range check above must precede this narrowing, or 260 would quietly become address 4.
    options.bus.address = static_cast<std::uint8_t>(number);
  } else if (name == "--baud") {
    // Only rates in the speed table pass, so 14400 is refused and the cast below loses nothing.
    if (!speedFor(number)) return "--baud takes a terminal speed such as 9600 or 19200";
    options.bus.baud = static_cast<std::uint32_t>(number);
  } else if (name == "--flood") {
    options.flood = number;
  } else if (name == "--seed") {
    if (number > 0xFFFFFFFFull) return "--seed takes a 32-bit number";
    options.seed = static_cast<unsigned>(number);
  } else if (name == "--replug-after" || name == "--away") {
    // The limit is in milliseconds: 24 * 60 * 60 * 1000.
    if (number > 86'400'000ull) return std::string(name) + " takes at most a day";
    if (name == "--away") {
      options.away = Milliseconds(number);
    } else {
      options.replugAfter = Milliseconds(number);
    }
  } else {
    return "unknown option " + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> takeOption(std::string_view name, const char* value, Options& options) {
  if (name == "--link") {
    options.link = value;
  } else if (name == "--device") {
    options.device = value;
  } else if (name == "--log") {
    options.log = value;
  } else if (const std::optional<unsigned long long> number = parseNumber(value)) {
    return takeNumberOption(name, *number, options);
  } else {
    return std::string(name) + " takes a number (decimal, or hex with 0x), not " + value;
  }
  return std::nullopt;
}

// An option handled in takeOption or takeNumberOption must be listed here too, or parseOptions
// rejects it before looking at its value.
bool takesValue(std::string_view name) {
  for (std::string_view known : {"--link", "--device", "--log", "--address", "--flood", "--seed",
                                 "--replug-after", "--away", "--baud"}) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    std::optional<std::string> error;
    if (name == "--echo") {
      options.bus.echo = true;
    } else if (name == "--answer") {
      options.bus.answer = true;
    } else if (name == "--no-transmit-command") {
      options.bus.withoutTransmitCommand = true;
    } else if (name == "--quiet") {
      options.quiet = true;
    } else if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (takesValue(name) && i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like, and the increment keeps
      // the loop from reading it as a name.
      error = takeOption(name, argv[++i], options);
    } else {
      // An option that needs a value but stands last also ends up here.
      error = "missing or unknown option " + std::string(name);
    }
    if (error) {
      std::cerr << "sim-radio: " << *error << '\n' << kUsage;
      return std::nullopt;
    }
  }
  // With one path for both, a symlink given as the device would be replaced by a link to itself.
  if (!options.link.empty() && options.link == options.device) {
    std::cerr << "sim-radio: --link and --device name the same path\n";
    return std::nullopt;
  }
  return options;
}

}  // namespace kavu::sim
