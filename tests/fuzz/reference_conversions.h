#pragma once
// Plain reimplementations of the stored-number rules, written for clarity rather than speed, that
// the fuzzers hold the core's conversions against. A decimal text is rounded on its digits, so the
// 16-bit conversion is exact however many digits the text has; the rule that reads a
// double-precision number goes through strtod.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kavu::reference {

// A stored text that has the form of a number, taken apart.
struct NumberText {
  bool hex = false;
  bool negative = false;
  std::string integerDigits;   // leading zeros removed; hexadecimal digits for `hex`
  std::string fractionDigits;  // as written
  std::string trimmed;         // the text without the blanks around it
};

inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
inline bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool isHexDigit(char c) {
  return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline std::string withoutLeadingZeros(std::string digits) {
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  return digits.substr(first);
}

inline std::optional<NumberText> splitNumber(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  NumberText number;
  number.trimmed = std::string(text.substr(begin, end - begin));
  const std::string& t = number.trimmed;

  const bool hexPrefix = t.size() > 2 && ((t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) ||
                                          (t[0] == '&' && (t[1] == 'h' || t[1] == 'H')));
  if (hexPrefix) {
    bool allHex = true;
    for (std::size_t i = 2; i < t.size(); ++i) allHex = allHex && isHexDigit(t[i]);
    if (allHex) {
      number.hex = true;
      number.integerDigits = withoutLeadingZeros(t.substr(2));
      return number;
    }
  }

  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    number.negative = t[i] == '-';
    ++i;
  }
  std::string integer;
  while (i < t.size() && isDecimalDigit(t[i])) integer += t[i++];
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDecimalDigit(t[i])) number.fractionDigits += t[i++];
  }
  if (i != t.size()) return std::nullopt;
  if (integer.empty() && number.fractionDigits.empty()) return std::nullopt;
  number.integerDigits = withoutLeadingZeros(integer);
  return number;
}

inline int hexDigitValue(char c) {
  if (isDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The magnitude of the integer digits, or nullopt when it has more digits than any 16-bit value.
inline std::optional<long> smallMagnitude(const NumberText& number) {
  if (number.integerDigits.size() > 6) return std::nullopt;
  long value = 0;
  for (char c : number.integerDigits) {
    value = value * (number.hex ? 16 : 10) + (number.hex ? hexDigitValue(c) : c - '0');
  }
  return value;
}

inline std::optional<std::int16_t> inInt16Range(long value) {
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

// The 16-bit integer conversion, exactly: the digits after the point decide the rounding.
inline std::optional<std::int16_t> toInt16(std::string_view text) {
  auto number = splitNumber(text);
  if (!number) return std::nullopt;
  auto magnitude = smallMagnitude(*number);
  if (!magnitude) return std::nullopt;
  long rounded = *magnitude;
  const std::string& fraction = number->fractionDigits;
  if (!fraction.empty()) {
    bool beyondHalf = false;
    for (std::size_t i = 1; i < fraction.size(); ++i) beyondHalf = beyondHalf || fraction[i] != '0';
    if (fraction[0] > '5' || (fraction[0] == '5' && beyondHalf)) {
      ++rounded;
    } else if (fraction[0] == '5' && rounded % 2 == 1) {
      ++rounded;  // exactly a half: to the even neighbour
    }
  }
  return inInt16Range(number->negative ? -rounded : rounded);
}

// The text read as a double: strtod for the decimal form (correctly rounded, overflow to
// infinity, underflow to zero or a subnormal), the digits' value for the hexadecimal form.
inline std::optional<double> toDouble(std::string_view text) {
  auto number = splitNumber(text);
  if (!number) return std::nullopt;
  if (number->hex) {
    double value = 0;
    for (char c : number->integerDigits) value = value * 16 + hexDigitValue(c);
    return value;
  }
  return std::strtod(number->trimmed.c_str(), nullptr);
}

// Nearest integer, a half to the even neighbour: the default rounding mode of the FPU.
inline double roundHalfEven(double value) {
  return std::nearbyint(value);
}

// The list index of the port that toInt16 gives: one less, in the 16-bit range.
inline std::optional<std::int16_t> comPortListIndex(std::string_view text) {
  const auto number = toInt16(text);
  if (!number || *number == -32768) return std::nullopt;
  return static_cast<std::int16_t>(*number - 1);
}

inline std::string decimalText(long long value) {
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return value < 0 ? "-" + digits : digits;
}

}  // namespace kavu::reference
