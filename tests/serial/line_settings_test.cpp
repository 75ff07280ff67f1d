#include "serial/line_settings.h"

#include <gtest/gtest.h>

namespace kavu {
namespace {

TEST(ParseLineSettings, AcceptsTheFourFieldForms) {
  struct Case {
    const char* text;
    LineSettings expected;
  };
  const Case cases[] = {
      {"9600,n,8,1", {9600, Parity::None, 8, StopBits::One}},
      {"9600,N,8,1", {9600, Parity::None, 8, StopBits::One}},
      {"19200,e,7,2", {19200, Parity::Even, 7, StopBits::Two}},
      {"4800,O,8,2", {4800, Parity::Odd, 8, StopBits::Two}},
      {"1200,m,7,1", {1200, Parity::Mark, 7, StopBits::One}},
      {"300,S,6,1", {300, Parity::Space, 6, StopBits::One}},
      {"110,n,5,1.5", {110, Parity::None, 5, StopBits::OnePointFive}},
      {"50,n,5,1", {50, Parity::None, 5, StopBits::One}},
      {"115200,n,8,1", {115200, Parity::None, 8, StopBits::One}},
      {"4000000,n,8,1", {4'000'000, Parity::None, 8, StopBits::One}},
      // Leading zeros, however many, leave the value as it is.
      {"009600,n,08,1", {9600, Parity::None, 8, StopBits::One}},
      {"0000000009600,n,8,1", {9600, Parity::None, 8, StopBits::One}},
      {"110,n,00000000005,1.5", {110, Parity::None, 5, StopBits::OnePointFive}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseLineSettings(c.text), c.expected) << c.text;
  }
}

TEST(ParseLineSettings, RefusesEverythingElse) {
  const char* const cases[] = {
      "",
      "9600",
      "9600,n,8",
      "9600,n,8,1,",
      "9600,n,8,1,1",
      ",n,8,1",
      "9600,,8,1",
      "9600,n,,1",
      "9600,n,8,",
      " 9600,n,8,1",
      "9600,n,8,1 ",
      "9600, n,8,1",
      "9600,x,8,1",
      "9600,no,8,1",
      "96OO,n,8,1",
      "-9600,n,8,1",
      "+9600,n,8,1",
      "0,n,8,1",
      "49,n,8,1",
      "4000001,n,8,1",
      "9600,n,4,1",
      "9600,n,9,1",
      "9600,n,8,3",
      "9600,n,8,0",
      "9600,n,8,1.0",
      "9600,n,8,1.5",
      "9600,n,5,2",
      "9600.5,n,8,1",
      "9600;n;8;1",
      "99999999999,n,8,1",
      "000000000004000001,n,8,1",
      "9600,n,0000000000,1",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parseLineSettings(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace kavu
