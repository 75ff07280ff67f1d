// The settings-text parser against a reference that splits the text on its commas and checks each
// field on its own: the whole input is the settings text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "serial/line_settings.h"

namespace {

using kavu::LineSettings;
using kavu::Parity;
using kavu::StopBits;

std::vector<std::string> splitOnCommas(std::string_view text) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Decimal digits only, any number of them; the value saturates far above every accepted one.
std::optional<std::uint64_t> digitsValue(const std::string& field) {
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value > 1'000'000'000 ? value : value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<Parity> parityOf(const std::string& field) {
  struct Letter {
    char lower;
    char upper;
    Parity parity;
  };
  constexpr Letter letters[] = {{'n', 'N', Parity::None},
                                {'e', 'E', Parity::Even},
                                {'o', 'O', Parity::Odd},
                                {'m', 'M', Parity::Mark},
                                {'s', 'S', Parity::Space}};
  if (field.size() != 1) return std::nullopt;
  for (const auto& letter : letters) {
    if (field[0] == letter.lower || field[0] == letter.upper) return letter.parity;
  }
  return std::nullopt;
}

std::optional<StopBits> stopBitsOf(const std::string& field) {
  if (field == "1") return StopBits::One;
  if (field == "1.5") return StopBits::OnePointFive;
  if (field == "2") return StopBits::Two;
  return std::nullopt;
}

std::optional<LineSettings> referenceParse(std::string_view text) {
  const auto fields = splitOnCommas(text);
  if (fields.size() != 4) return std::nullopt;
  const auto baud = digitsValue(fields[0]);
  const auto parity = parityOf(fields[1]);
  const auto dataBits = digitsValue(fields[2]);
  const auto stopBits = stopBitsOf(fields[3]);
  if (!baud || !parity || !dataBits || !stopBits) return std::nullopt;
  if (*baud < 50 || *baud > 4'000'000) return std::nullopt;
  if (*dataBits < 5 || *dataBits > 8) return std::nullopt;
  if (*stopBits == StopBits::OnePointFive && *dataBits != 5) return std::nullopt;
  if (*stopBits == StopBits::Two && *dataBits == 5) return std::nullopt;
  return LineSettings{static_cast<std::uint32_t>(*baud), *parity,
                      static_cast<std::uint8_t>(*dataBits), *stopBits};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kavu::fuzz::check(kavu::parseLineSettings(text) == referenceParse(text),
                    "parseLineSettings agrees with the field-by-field reference");
  return 0;
}
