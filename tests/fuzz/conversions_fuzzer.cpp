// The stored-number conversions against the reference: the whole input is the stored text; its
// first bytes are also taken as a double for the rounding and as an integer for the decimal text.
// The names' case folding is checked on the same text.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "reference_conversions.h"
#include "settings/conversions.h"

namespace {

using kavu::fuzz::check;

constexpr double kExactHexLimit = 9007199254740992.0;  // 2^53: every integer below is a double

void checkParse(std::string_view text) {
  const auto parsed = kavu::parseStoredNumber(text);
  const auto expected = kavu::reference::toDouble(text);
  check(parsed.has_value() == expected.has_value(), "a number exactly when the grammar says so");
  if (!parsed) return;
  const auto split = kavu::reference::splitNumber(text);
  if (split->hex && *expected >= kExactHexLimit) {
    check(*parsed >= kExactHexLimit, "a long hexadecimal number stays large");
    return;
  }
  check(*parsed == *expected || (std::isnan(*parsed) && std::isnan(*expected)),
        "the value read is the correctly rounded double");
}

void checkRounding(double value) {
  const double rounded = kavu::roundHalfEven(value);
  const double expected = kavu::reference::roundHalfEven(value);
  check(rounded == expected || (std::isnan(rounded) && std::isnan(expected)),
        "roundHalfEven rounds to nearest, a half to even");
}

void checkDecimalText(long long value) {
  check(kavu::decimalText(value) == kavu::reference::decimalText(value),
        "decimalText is the plain decimal text");
}

void checkLowerCase(std::string_view text) {
  std::string expected(text);
  for (char& c : expected) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  check(kavu::asciiLower(text) == expected, "asciiLower lowers A to Z and nothing else");
}

template <typename T>
T leadingBytesAs(const std::uint8_t* data, std::size_t size) {
  T value{};
  std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkParse(text);
  check(kavu::toInt16(text) == kavu::reference::toInt16(text),
        "toInt16 rounds the decimal number exactly, half to even, within 16 bits");
  check(kavu::comPortListIndex(text) == kavu::reference::comPortListIndex(text),
        "comPortListIndex is the port number toInt16 gives, minus one, within 16 bits");
  checkLowerCase(text);
  checkRounding(leadingBytesAs<double>(data, size));
  checkDecimalText(leadingBytesAs<long long>(data, size));
  return 0;
}
