#include "settings/conversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kavu {
namespace {

struct Int16Case {
  const char* text;
  std::optional<std::int16_t> expected;
};

TEST(ToInt16, ConvertsStoredTexts) {
  const Int16Case cases[] = {
      {"4", 4},
      {" 4", 4},
      {"4 ", 4},
      {"\t 4\t", 4},
      {"0", 0},
      {"-7", -7},
      {"+12", 12},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"0.5", 0},
      {"1.5", 2},
      {"2.51", 3},
      {".5", 0},
      {"7.", 7},
      {"32767", 32767},
      {"-32768", -32768},
      {"32767.4", 32767},
      {"0x94", 148},
      {"0X94", 148},
      {"&H94", 148},
      {"&h2e", 46},
      {" 0xA4 ", 164},
      {"0x7fff", 32767},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"4a", std::nullopt},
      {"4 4", std::nullopt},
      {"40000", std::nullopt},
      {"-32769", std::nullopt},
      {"32767.5", std::nullopt},
      {"0x8000", std::nullopt},
      {"0x", std::nullopt},
      {"&H", std::nullopt},
      {"0xg1", std::nullopt},
      {"1e3", std::nullopt},
      {"1,5", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"--1", std::nullopt},
      {"-0x10", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toInt16(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

// More digits than a double holds: read as a double, each of these would already be a half (or
// 32767.5) and round the other way.
TEST(ToInt16, RoundsOnTheDigitsNotOnADouble) {
  const Int16Case cases[] = {
      {"2.50000000000000000001", 3},
      {"-2.50000000000000000001", -3},
      {".50000000000000000000000000000000000000000542681424", 1},
      {"32767.49999999999999999", 32767},
      {"1.4999999999999999999", 1},
      {"0000000000000000000004.5", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toInt16(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

// The list shows the port that is opened: the index is the port number toInt16 gives, minus one.
TEST(ComPortListIndex, IsThePortNumberMinusOne) {
  const Int16Case cases[] = {
      {"1", 0},
      {"3", 2},
      {"4", 3},
      {"0", -1},
      {"2.5", 1},
      {"3.5", 3},
      {"5.5", 5},
      {" 2 ", 1},
      {"0x2", 1},
      {"-32767", -32768},
      {"-32768", std::nullopt},
      {"", std::nullopt},
      {"COM1", std::nullopt},
      {"40000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comPortListIndex(c.text), c.expected) << "text \"" << c.text << "\"";
    const auto port = toInt16(c.text);
    if (c.expected) {
      EXPECT_EQ(*c.expected + 1, port) << "the port opened, text \"" << c.text << "\"";
    }
  }
}

// Beyond the range of a double a decimal text is still a number: a tiny one reads as zero, a huge
// one as infinity, and each converts like any other number of its size.
TEST(ComPortListIndex, NumbersBeyondADoubleStillConvert) {
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(parseStoredNumber(tiny), 0.0);
  EXPECT_EQ(parseStoredNumber("-" + huge), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(comPortListIndex(tiny), -1);
  EXPECT_EQ(comPortListIndex("1" + tiny.substr(1)), 0);
  EXPECT_EQ(comPortListIndex(huge), std::nullopt);
  EXPECT_EQ(toInt16(tiny), 0);
}

TEST(ComPortListIndex, AgreesWithToInt16ForWholeNumbers) {
  for (int n = -5; n <= 300; ++n) {
    EXPECT_EQ(*comPortListIndex(std::to_string(n)), *toInt16(std::to_string(n)) - 1) << n;
  }
}

}  // namespace
}  // namespace kavu
