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

// The description is the tool tip; when the icon shows something wrong, it says what in words.
TEST(AccessibleTextsTest, IndicatorDescriptionTellsWhatTheIconShows) {
  constexpr std::string_view kTip = "Turns red on TX; Click to toggle TX state";
  struct Case {
    IconState state;
    std::string description;
  };
  const Case cases[] = {
      {IconState::Receive, std::string(kTip)},
      {IconState::Transmit, std::string(kTip)},
      {IconState::PortDown,
       std::string(kTip) + ". The serial port is not working: check the cable and the Com Port."},
      {IconState::RadioRefused,
       std::string(kTip) + ". The radio answered NG: it does not take the transmit command."},
      {IconState::NoAnswer, std::string(kTip) +
                                ". No answer from the radio: check the radio's CI-V baud rate and "
                                "address, and the cable."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicatorAccessibleDescription(kTip, c.state), c.description)
        << static_cast<int>(c.state);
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

// A field is named by the caption of the label that stands for it, which may change.
TEST(AccessibleTextsTest, ACaptionNamesItsControlWithoutMarksAndClosingColon) {
  struct Case {
    std::string_view caption;
    std::string_view name;
  };
  const Case cases[] = {
      {layout::controlSpec(layout::ControlId::Label1).text,
       *accessibleName(layout::ControlId::Combo1)},
      {layout::controlSpec(layout::ControlId::Label2).text,
       *accessibleName(layout::ControlId::Text1)},
      {layout::kServerFieldCaption, "Server (HOST:PORT)"},
      {"Rock && &Roll:", "Rock & Roll"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nameFromCaption(c.caption), c.name) << c.caption;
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
