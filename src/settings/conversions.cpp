#include "settings/conversions.h"

#include <charconv>
#include <cmath>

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

// [+|-] digits [. digits] or [+|-] . digits; the grammar is checked here so that from_chars only
// ever sees a plain decimal number.
std::optional<double> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  bool point = false;
  for (char c : text) {
    if (isDigit(c)) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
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
  auto number = parseStoredNumber(text);
  if (!number) return std::nullopt;
  return roundToInt16(*number);
}

std::optional<std::int16_t> minusOneRounded(std::string_view text) {
  auto number = parseStoredNumber(text);
  if (!number) return std::nullopt;
  return roundToInt16(*number - 1.0);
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
