#include "settings/conversions.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kavu {
namespace {

constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "0x", "0X", "&H" or "&h" followed by hexadecimal digits only.
std::optional<double> parseHex(std::string_view text) {
  const bool prefixed =
      text.size() > 2 && ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ||
                          (text[0] == '&' && (text[1] == 'H' || text[1] == 'h')));
  if (!prefixed) return std::nullopt;
  text.remove_prefix(2);
  double value = 0;
  for (char c : text) {
    if (!isHexDigit(c)) return std::nullopt;
    int digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + digit;
  }
  return value;
}

constexpr bool allDigits(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// A decimal number as written: [+|-] digits [. digits] or [+|-] . digits.
struct DecimalText {
  bool negative = false;
  std::string_view unsignedText;  // the text after the sign
  std::string_view integer;
  std::string_view fraction;
};

std::optional<DecimalText> splitDecimal(std::string_view text) {
  DecimalText decimal;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    decimal.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  decimal.unsignedText = text;
  const std::size_t point = text.find('.');
  decimal.integer = text.substr(0, point);
  if (point != std::string_view::npos) decimal.fraction = text.substr(point + 1);
  if (!allDigits(decimal.integer) || !allDigits(decimal.fraction)) return std::nullopt;
  if (decimal.integer.empty() && decimal.fraction.empty()) return std::nullopt;
  return decimal;
}

// The grammar is checked first, so that from_chars only ever sees a plain decimal number.
std::optional<double> parseDecimal(std::string_view text) {
  auto decimal = splitDecimal(text);
  if (!decimal) return std::nullopt;
  const std::string_view digits = decimal->unsignedText;
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                      std::chars_format::fixed);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Still a number, only beyond a double: a whole part that is not zero makes it too large,
    // otherwise it is too close to zero.
    const bool tooLarge = decimal->integer.find_first_not_of('0') != std::string_view::npos;
    value = tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return decimal->negative ? -value : value;
}

// Whether the digits after the point round the integer part up, a half going to the even one.
bool fractionRoundsUp(std::string_view fraction, bool integerIsOdd) {
  if (fraction.empty() || fraction.front() < '5') return false;
  if (fraction.front() > '5') return true;
  const bool beyondHalf = fraction.substr(1).find_first_not_of('0') != std::string_view::npos;
  return beyondHalf || integerIsOdd;
}

// Rounded on the digits themselves: read as a double first, 2.50000000000000000001 would already
// be 2.5, and would round to 2 instead of 3.
std::optional<std::int16_t> roundDecimalToInt16(const DecimalText& decimal) {
  std::string_view integer = decimal.integer;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  if (integer.size() > 5) return std::nullopt;  // no 16-bit value has more digits
  std::int32_t magnitude = 0;
  for (char c : integer) magnitude = magnitude * 10 + (c - '0');
  if (fractionRoundsUp(decimal.fraction, magnitude % 2 == 1)) ++magnitude;
  const std::int32_t value = decimal.negative ? -magnitude : magnitude;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::optional<std::int16_t> roundToInt16(double value) {
  double rounded = roundHalfEven(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

}  // namespace

std::optional<double> parseStoredNumber(std::string_view text) {
  text = trimBlanks(text);
  if (auto hex = parseHex(text)) return hex;
  return parseDecimal(text);
}

double roundHalfEven(double value) {
  double floor = std::floor(value);
  double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

std::optional<std::int16_t> toInt16(std::string_view text) {
  text = trimBlanks(text);
  if (auto hex = parseHex(text)) return roundToInt16(*hex);
  auto decimal = splitDecimal(text);
  if (!decimal) return std::nullopt;
  return roundDecimalToInt16(*decimal);
}

std::optional<std::int16_t> comPortListIndex(std::string_view text) {
  const auto number = toInt16(text);
  if (!number || *number == std::numeric_limits<std::int16_t>::min()) return std::nullopt;
  return static_cast<std::int16_t>(*number - 1);
}

std::string decimalText(long long value) {
  return std::to_string(value);
}

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace kavu
