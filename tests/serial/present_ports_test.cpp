#include "serial/present_ports.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavu {
namespace {

TEST(PresentPorts, ComPortNumberOfDeviceNames) {
  struct Case {
    std::string_view name;
    std::optional<int> number;
  };
  const Case cases[] = {
      {"COM1", 1},
      {"COM7", 7},
      {"com7", 7},
      {"Com12", 12},
      {"COM255", 255},
      {"COM0", {}},
      {"COM256", {}},
      {"COM1000", {}},
      {"COM07", {}},
      {"COM", {}},
      {"COM7x", {}},
      {" COM7", {}},
      {"COM7 ", {}},
      {"COM-7", {}},
      {"COM+7", {}},
      {"LPT1", {}},
      {"CON", {}},
      {"", {}},
      {"\\Device\\Serial0", {}},
      {"\\\\.\\COM7", {}},
      {"COM99999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(comPortNumber(c.name), c.number) << c.name;
}

TEST(PresentPorts, ListReachesTheHighestPresentPort) {
  struct Case {
    const char* what;
    std::vector<int> present;
    int length;
  };
  const Case cases[] = {
      {"no port at all", {}, 4},
      {"no port above 4", {1, 3}, 4},
      {"exactly COM4", {4}, 4},
      {"ports 7 and 12", {12, 1, 7}, 12},
      {"duplicates", {7, 7, 5}, 7},
      {"highest listed port", {3, kHighestListedComPort}, kHighestListedComPort},
      {"a phantom above the bound", {7, kHighestListedComPort + 1, 255}, 7},
      {"many phantoms", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 33, 65, 200}, 33},
      {"numbers no port has", {0, -3, 300}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(comPortListLength(c.present), c.length) << c.what;
}

// The port in use is reached above the bound too, but only while it is present.
TEST(PresentPorts, ListReachesThePortInUseWhenPresent) {
  struct Case {
    const char* what;
    std::vector<int> present;
    int inUse;
    int length;
  };
  const Case cases[] = {
      {"COM100 present and in use", {3, 100, 200}, 100, 100},
      {"COM255 present and in use", {255}, 255, 255},
      {"in use but gone", {3, 7}, 100, 7},
      {"in use below the highest present", {3, 12}, 5, 12},
      {"none in use", {3, 100}, 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(comPortListLength(c.present, c.inUse), c.length) << c.what;
  }
}

}  // namespace
}  // namespace kavu
