#include "serial/line_settings.h"

#include <array>
#include <charconv>

namespace kavu {
namespace {

std::optional<std::array<std::string_view, 4>> splitFourFields(std::string_view text) {
  std::array<std::string_view, 4> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t comma = text.find(',');
    bool last = i + 1 == fields.size();
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    fields[i] = text.substr(0, comma);
    if (!last) text.remove_prefix(comma + 1);
  }
  return fields;
}

// Leading zeros do not count towards the nine digits that the value may have: "0000000008" is 8.
std::optional<std::uint32_t> parseDigits(std::string_view field) {
  if (field.empty()) return std::nullopt;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::size_t first = field.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  const std::string_view significant = field.substr(first);
  if (significant.size() > 9) return std::nullopt;  // beyond every accepted value
  std::uint32_t value = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), value);
  return value;
}

std::optional<Parity> parseParity(std::string_view field) {
  if (field.size() != 1) return std::nullopt;
  switch (field[0] | 0x20) {
    case 'n':
      return Parity::None;
    case 'e':
      return Parity::Even;
    case 'o':
      return Parity::Odd;
    case 'm':
      return Parity::Mark;
    case 's':
      return Parity::Space;
    default:
      return std::nullopt;
  }
}

std::optional<StopBits> parseStopBits(std::string_view field) {
  if (field == "1") return StopBits::One;
  if (field == "1.5") return StopBits::OnePointFive;
  if (field == "2") return StopBits::Two;
  return std::nullopt;
}

bool uartCanDo(std::uint8_t dataBits, StopBits stopBits) {
  if (stopBits == StopBits::OnePointFive) return dataBits == 5;
  if (stopBits == StopBits::Two) return dataBits != 5;
  return true;
}

}  // namespace

std::optional<LineSettings> parseLineSettings(std::string_view text) {
  auto fields = splitFourFields(text);
  if (!fields) return std::nullopt;
  auto baud = parseDigits((*fields)[0]);
  auto parity = parseParity((*fields)[1]);
  auto dataBits = parseDigits((*fields)[2]);
  auto stopBits = parseStopBits((*fields)[3]);
  if (!baud || !parity || !dataBits || !stopBits) return std::nullopt;
  if (*baud < kMinBaudRate || *baud > kMaxBaudRate) return std::nullopt;
  if (*dataBits < 5 || *dataBits > 8) return std::nullopt;
  auto bits = static_cast<std::uint8_t>(*dataBits);
  if (!uartCanDo(bits, *stopBits)) return std::nullopt;
  return LineSettings{*baud, *parity, bits, *stopBits};
}

std::string lineSettingsText(const LineSettings& settings) {
  constexpr char kParityLetters[] = {'n', 'e', 'o', 'm', 's'};
  const char* stopBits = settings.stopBits == StopBits::One            ? "1"
                         : settings.stopBits == StopBits::OnePointFive ? "1.5"
                                                                       : "2";
  return std::to_string(settings.baudRate) + ',' +
         kParityLetters[static_cast<std::size_t>(settings.parity)] + ',' +
         std::to_string(settings.dataBits) + ',' + stopBits;
}

}  // namespace kavu
