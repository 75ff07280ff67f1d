#pragma once
// The main window as designed: every control with its place in twips, texts, tool tip, tab index
// and enabled state at creation; the COM port list and the radio model table. The portable form
// and the Win32 view are both built from these tables.

#include <array>
#include <cstdint>
#include <string_view>

namespace kavu::layout {

inline constexpr std::string_view kWindowCaption = "MORLIX ICOM PTT V3";
inline constexpr std::string_view kMessageBoxCaption = "kavu";
inline constexpr int kClientWidthTwips = 4005;
inline constexpr int kClientHeightTwips = 1605;
inline constexpr int kTwipsPerInch = 1440;

inline constexpr std::string_view kMoreCaption = "&More>>";
inline constexpr std::string_view kLessCaption = "&Less<<";

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

enum class ControlId : int {
  Combo1 = 1001,
  Text1 = 1002,
  Combo2 = 1003,
  Command1 = 1004,
  Check1 = 1005,
  Check2 = 1006,
  Label1 = 1007,
  Label2 = 1008,
  Label3 = 1009,
  Shape1 = 1010,
};

enum class ControlKind {
  Label,
  ListCombo,
  EditCombo,
  TextField,
  Button,
  CheckBox,
  Shape,
  ClickTarget
};

inline constexpr int kNoTabStop = -1;

struct ControlSpec {
  ControlId id;
  ControlKind kind;
  TwipsRect rect;
  std::string_view text;  // caption or initial text
  std::string_view toolTip;
  bool enabledAtCreation;
  int tabIndex;  // kNoTabStop for controls outside the tab order
};

// In tab order. Labels take part: an access key on a label moves the focus to the next control.
inline constexpr std::array<ControlSpec, 10> kControls{{
    {ControlId::Combo1,
     ControlKind::ListCombo,
     {1560, 240, 1215, 315},
     "",
     "Set COM port for radio",
     false,
     0},
    {ControlId::Text1,
     ControlKind::TextField,
     {1560, 840, 2295, 285},
     "Text1",
     "Enter baud rate, parity, bits, stop bits",
     false,
     1},
    {ControlId::Label1, ControlKind::Label, {1560, 0, 690, 195}, "Com &Port:", "", true, 2},
    {ControlId::Label2,
     ControlKind::Label,
     {1560, 600, 1515, 195},
     "&Settings: (9600,n,8,1)",
     "",
     true,
     3},
    {ControlId::Check1,
     ControlKind::CheckBox,
     {1560, 1200, 1335, 255},
     "Run Mi&nimized",
     "Always run minimized",
     false,
     4},
    {ControlId::Command1,
     ControlKind::Button,
     {105, 1080, 975, 375},
     kMoreCaption,
     "Click to set options",
     true,
     5},
    {ControlId::Check2,
     ControlKind::CheckBox,
     {3120, 1200, 615, 255},
     "&Top",
     "Always on top of other windows",
     true,
     6},
    {ControlId::Label3,
     ControlKind::ClickTarget,
     {120, 360, 855, 495},
     "",
     "Turns red on TX; Click to toggle TX state",
     true,
     7},
    {ControlId::Combo2,
     ControlKind::EditCombo,
     {2880, 240, 1095, 315},
     "Combo2",
     "Select your radio model or enter the radio's address in decimal",
     true,
     8},
    {ControlId::Shape1, ControlKind::Shape, {285, 240, 615, 495}, "", "", true, kNoTabStop},
}};

constexpr const ControlSpec& controlSpec(ControlId id) {
  for (const auto& spec : kControls) {
    if (spec.id == id) return spec;
  }
  return kControls[0];  // unreachable: every id is in the table
}

inline constexpr std::array<std::string_view, 4> kComPorts{"COM1", "COM2", "COM3", "COM4"};

struct RadioModel {
  std::string_view name;
  std::int32_t civAddress;
};

// Not sorted: the list keeps this order (IC-471, 34, stands between 24 and 28).
inline constexpr std::array<RadioModel, 17> kRadioModels{{
    {"Universal", 0},
    {"IC-735", 4},
    {"IC-275", 16},
    {"IC-375", 18},
    {"IC-475", 20},
    {"IC-575", 22},
    {"IC-1275", 24},
    {"IC-471", 34},
    {"IC-751", 28},
    {"IC-761", 30},
    {"IC-271", 32},
    {"IC-1271", 36},
    {"IC-781", 38},
    {"IC-725", 40},
    {"IC-765", 44},
    {"IC-970", 46},
    {"IC-726", 48},
}};

}  // namespace kavu::layout
