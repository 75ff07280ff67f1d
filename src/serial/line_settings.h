#pragma once
// The settings text of the serial port: baud rate, parity, data bits and stop bits separated by
// commas, as in "9600,n,8,1". Parsed here so that the accept rules are the same on every platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavu {

enum class Parity : std::uint8_t { None, Even, Odd, Mark, Space };
enum class StopBits : std::uint8_t { One, OnePointFive, Two };

struct LineSettings {
  std::uint32_t baudRate = 9600;
  Parity parity = Parity::None;
  std::uint8_t dataBits = 8;
  StopBits stopBits = StopBits::One;

  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

inline constexpr std::uint32_t kMinBaudRate = 50;
inline constexpr std::uint32_t kMaxBaudRate = 4'000'000;

// nullopt for anything but exactly four fields of the forms: baud rate kMinBaudRate..kMaxBaudRate
// in decimal digits; parity n, e, o, m or s in either case; data bits 5 to 8; stop bits 1, 1.5 or
// 2. No blanks anywhere. Combinations that UARTs cannot do (1.5 stop bits with 6 to 8 data bits,
// 2 stop bits with 5) are refused too.
[[nodiscard]] std::optional<LineSettings> parseLineSettings(std::string_view text);

// The settings text of these settings, as the user writes it: "9600,n,8,1".
[[nodiscard]] std::string lineSettingsText(const LineSettings& settings);

}  // namespace kavu
