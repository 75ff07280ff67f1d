#include "app/accessibility.h"

#include <gtest/gtest.h>

#include <set>

namespace kavu::access {
namespace {

TEST(AccessibleTextsTest, IndicatorNameCarriesTheStateTheToggleWouldRead) {
  struct Case {
    const char* what;
    Colour fill;
    const char* name;
  };
  const Case cases[] = {
      {"green", kReceiveGreen, "Transmit indicator, receive"},
      {"red", kTransmitRed, "Transmit indicator, transmit"},
      {"almost red", rgb(254, 0, 0), "Transmit indicator, receive"},
      {"black", rgb(0, 0, 0), "Transmit indicator, receive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indicatorAccessibleName(c.fill), c.name) << c.what;
  }
}

TEST(AccessibleTextsTest, EachOptionControlHasItsOwnName) {
  using layout::ControlId;
  std::set<std::string_view> names;
  ASSERT_FALSE(layout::kOptionControls.empty());
  for (ControlId id : layout::kOptionControls) {
    const auto name = accessibleName(id);
    ASSERT_TRUE(name.has_value()) << static_cast<int>(id);
    EXPECT_FALSE(name->empty());
    EXPECT_EQ(name->find('&'), std::string_view::npos) << *name;
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), layout::kOptionControls.size());
  EXPECT_FALSE(accessibleName(ControlId::Command1)) << "the button is named by its caption";
  EXPECT_FALSE(accessibleName(ControlId::Label3)) << "the indicator is named by its state";
}

TEST(AccessibleTextsTest, OutlineWidensOnlyInHighContrast) {
  struct Case {
    bool highContrast;
    int diameter;
    int outline;
  };
  const Case cases[] = {
      {false, 33, 1}, {false, 66, 1}, {true, 10, 2}, {true, 33, 2}, {true, 49, 3}, {true, 66, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indicatorOutlinePixels(c.highContrast, c.diameter), c.outline)
        << "high contrast " << c.highContrast << ", diameter " << c.diameter;
  }
}

}  // namespace
}  // namespace kavu::access
