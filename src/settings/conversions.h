#pragma once
// The conversions that readers apply to stored texts. The store keeps no types: every number is
// kept as text and each reader converts it by its own rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavu {

// A stored text read as a number: decimal with an optional sign and fraction ("4", " 4 ", "2.5",
// "-7"), or hexadecimal written "0x94", "0X94" or "&H94". Blanks (spaces, tabs) around it are
// ignored; anything else, the empty text included, is no number.
[[nodiscard]] std::optional<double> parseStoredNumber(std::string_view text);

// Rounds to the nearest integer, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
[[nodiscard]] double roundHalfEven(double value);

// The 16-bit integer conversion: the number rounded half to even, a decimal text exactly on its
// digits (however many there are); nullopt when the text is no number or the result lies outside
// -32768..32767.
[[nodiscard]] std::optional<std::int16_t> toInt16(std::string_view text);

// The COM-port list index of a stored port number: the port toInt16 gives, minus one, so that the
// list shows the port that is opened ("5.5" is COM6 in both); nullopt as for toInt16.
[[nodiscard]] std::optional<std::int16_t> comPortListIndex(std::string_view text);

// Decimal text of a number: no leading zeros, no blanks, a minus sign only when negative.
[[nodiscard]] std::string decimalText(long long value);

[[nodiscard]] std::string asciiLower(std::string_view text);

}  // namespace kavu
