#pragma once
// Icom radios and their factory CI-V addresses: the models of the built-in list (layout.h) and
// current radios, which the built-in list lacks. kavu-probe names the models behind an address it
// finds from here, and README.md's address table lists kCurrentRadios (a test keeps both equal).

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/layout.h"

namespace kavu::radios {

// In README.md's order. A radio's CI-V menu may have been set to another address; the factory
// address is also the "transceiver ID" a radio gives when asked for it.
inline constexpr std::array<layout::RadioModel, 18> kCurrentRadios{{
    {"IC-7300", 0x94},
    {"IC-705", 0xA4},
    {"IC-9700", 0xA2},
    {"IC-7610", 0x98},
    {"IC-7100", 0x88},
    {"IC-7851", 0x8E},
    {"IC-7600", 0x7A},
    {"IC-9100", 0x7C},
    {"IC-7000", 0x70},
    {"IC-7200", 0x76},
    {"IC-905", 0xAC},
    {"IC-7410", 0x80},
    {"IC-7700", 0x74},
    {"IC-7800", 0x6A},
    {"IC-756PROIII", 0x6E},
    {"IC-746PRO", 0x66},
    {"IC-718", 0x5E},
    {"IC-706MKIIG", 0x58},
}};

// The address 0 ("Universal" in the built-in list) is the broadcast address, no radio's own.
inline constexpr std::uint8_t kBroadcastAddress = 0x00;

// Every model whose factory address is `address`: current radios first, then the built-in list.
[[nodiscard]] inline std::vector<std::string_view> modelsAt(std::uint8_t address) {
  std::vector<std::string_view> names;
  if (address == kBroadcastAddress) return names;
  for (const auto& radio : kCurrentRadios) {
    if (radio.civAddress == address) names.push_back(radio.name);
  }
  for (const auto& radio : layout::kRadioModels) {
    if (radio.civAddress == address) names.push_back(radio.name);
  }
  return names;
}

// Each factory address once, the broadcast address left out: current radios first (the likely
// ones today), then the older models of the built-in list.
[[nodiscard]] inline std::vector<std::uint8_t> factoryAddresses() {
  std::vector<std::uint8_t> addresses;
  auto add = [&](std::int32_t address) {
    const auto byte = static_cast<std::uint8_t>(address);
    if (byte == kBroadcastAddress) return;
    for (std::uint8_t known : addresses) {
      if (known == byte) return;
    }
    addresses.push_back(byte);
  };
  for (const auto& radio : kCurrentRadios) add(radio.civAddress);
  for (const auto& radio : layout::kRadioModels) add(radio.civAddress);
  return addresses;
}

}  // namespace kavu::radios
