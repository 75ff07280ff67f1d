#pragma once
// sim-radio's command line.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "civ_bus.h"

namespace kavu::sim {

using Milliseconds = std::chrono::milliseconds;

struct Options {
  kavu::sim::BusOptions bus;
  std::string link;
  std::string device;
  std::string log;
  bool quiet = false;
  unsigned long long flood = 0;
  unsigned seed = 1;
  std::optional<Milliseconds> replugAfter;
  Milliseconds away{500};
};

constexpr std::string_view kUsage =
    "usage: sim-radio [--link PATH | --device PATH] [--address N] [--echo] [--answer]\n"
    "                 [--flood BYTES] [--seed N] [--replug-after MS] [--away MS]\n"
    "                 [--quiet] [--log FILE] [--baud B] [--no-transmit-command]\n";

// The options, or nothing after the error and the usage went to standard error. --help prints the
// usage and ends the program.
[[nodiscard]] std::optional<Options> parseOptions(int argc, char** argv);

}  // namespace kavu::sim
