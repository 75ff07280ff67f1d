#include "probe_args.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "serial/present_ports.h"

namespace kavu::probe {
namespace {

std::optional<unsigned> parseUnsigned(std::string_view text, int base) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

struct Parser {
  Options options;
  bool portSeen = false, baudSeen = false, addressSeen = false;

  std::optional<std::string> value(std::string_view name, std::string_view text) {
    if (name == "--port") {
      if (std::exchange(portSeen, true)) return "--port given twice";
      std::optional<int> port = kavu::comPortNumber(text);
      if (!port) port = kavu::comPortNumber("COM" + std::string(text));
      if (!port)
        return "--port takes a port number or name, e.g. 3 or COM3, not '" + std::string(text) +
               "'";
      options.search.port = *port;
    } else if (name == "--baud") {
      if (std::exchange(baudSeen, true)) return "--baud given twice";
      const std::optional<unsigned> baud = parseUnsigned(text, 10);
      if (!baud || std::ranges::find(kBaudRates, *baud) == kBaudRates.end()) {
        return "--baud takes a CI-V baud rate (" + baudRateList() + "), not '" + std::string(text) +
               "'";
      }
      options.search.baud = *baud;
    } else {
      if (std::exchange(addressSeen, true)) return "--address given twice";
      const std::optional<std::uint8_t> address = parseAddress(text);
      if (!address) {
        return "--address takes a CI-V address from 1 to 223 (0x01 to 0xDF), e.g. 148 or 0x94, "
               "not '" +
               std::string(text) + "'";
      }
      options.search.address = *address;
    }
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::uint8_t> parseAddress(std::string_view text) {
  std::optional<unsigned> value;
  if (startsWithNoCase(text, "0x") || startsWithNoCase(text, "&h")) {
    value = parseUnsigned(text.substr(2), 16);
  } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
    value = parseUnsigned(text.substr(0, text.size() - 1), 16);
  } else {
    value = parseUnsigned(text, 10);
  }
  if (!value || *value == 0 || *value > kHighestAddress) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

ParseResult parseArguments(std::span<const std::string_view> arguments) {
  Parser parser;
  Options& options = parser.options;
  bool allSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h" || argument == "/?") return ShowHelp{};
    if (argument == "--version") return ShowVersion{};
    std::optional<std::string> error;
    if (argument == "--all") {
      if (std::exchange(allSeen, true)) error = "--all given twice";
      options.search.allAddresses = true;
    } else if (argument == "--save") {
      if (options.save) error = "--save given twice";
      options.save = true;
    } else if (argument == "--json") {
      if (options.json) error = "--json given twice";
      options.json = true;
    } else if (argument == "--port" || argument == "--baud" || argument == "--address") {
      if (i + 1 >= arguments.size()) {
        error = std::string(argument) + " needs a value";
      } else {
        error = parser.value(argument, arguments[++i]);
      }
    } else {
      error = "unknown argument '" + std::string(argument) + "'";
    }
    if (error) return UsageError{*error};
  }
  if (options.search.allAddresses && options.search.address) {
    return UsageError{"--all and --address exclude each other"};
  }
  return options;
}

std::string_view helpText() {
  static const std::string text =
      "usage: kavu-probe [--port N|COMn] [--baud B] [--address A | --all]\n"
      "                  [--save] [--json]\n"
      "       kavu-probe --version | --help | /?\n"
      "\n"
      "Finds Icom radios on the serial ports: the COM port, the CI-V baud rate and the\n"
      "CI-V address, and whether the radio takes the transmit command. It sends only\n"
      "read requests (read transceiver ID, read transmit state); it never keys the\n"
      "transmitter.\n"
      "\n"
      "  --port N    search only COMN (3 or COM3)\n"
      "  --baud B    try only this baud rate (" +
      baudRateRange() +
      ")\n"
      "  --address A ask only this CI-V address (decimal, or hex as 0x94)\n"
      "  --all       ask every address from 01 to DF one by one at every rate, not\n"
      "              only the known models' where something answers (minutes per\n"
      "              port)\n"
      "  --save      when exactly one radio is found, store its port, baud rate and\n"
      "              address as kavu's settings\n"
      "  --json      print the result as JSON\n"
      "\n"
      "Progress goes to standard error, the result to standard output. Ctrl+C stops\n"
      "at once.\n"
      "Exit status:\n"
      "  0  a radio was found\n"
      "  1  nothing was found\n"
      "  2  bad arguments\n"
      "  3  nothing was found, and a port could not be used (in use, missing) or none\n"
      "     is present\n"
      "  4  --save stored nothing: several radios were found (add --port, and\n"
      "     --address)\n"
      "  5  --save did not store every setting (the store refused, or the search was\n"
      "     stopped)\n";
  return text;
}

}  // namespace kavu::probe
