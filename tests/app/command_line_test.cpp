#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kavu {
namespace {

TEST(ArgumentText, DropsTheProgramNameAndItsSeparator) {
  struct Case {
    const char* commandLine;
    const char* arguments;
  };
  const Case cases[] = {
      {"kavu.exe", ""},
      {"kavu.exe *", "*"},
      {"kavu.exe   *", "*"},
      {"\"C:\\Program Files\\kavu\\kavu.exe\" *", "*"},
      {"\"C:\\Program Files\\kavu\\kavu.exe\"*", "*"},
      {"kavu.exe * ", "* "},
      {"kavu.exe **", "**"},
      {"\"unterminated", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argumentText(c.commandLine), c.arguments) << c.commandLine;
  }
}

}  // namespace
}  // namespace kavu
