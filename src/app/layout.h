#pragma once
// The main window as designed: every control with its place in twips, texts, tool tip, tab index,
// enabled state at creation, whether it is an option and its accessible name; the COM port list
// and the radio model table. The portable form and the Win32 view are both built from these
// tables.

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

// Everything the window knows of one control. The model, the view and the tests all take it from
// here: a control is declared in this table once.
struct ControlSpec {
  ControlId id;
  ControlKind kind;
  TwipsRect rect;
  std::string_view text;  // caption or initial text
  std::string_view toolTip;
  bool enabledAtCreation;
  int tabIndex;  // kNoTabStop for controls outside the tab order
  // One of the options panel's controls: More/Less enables and disables them together, in the
  // table's order.
  bool option = false;
  // What a screen reader calls the control, where it is not named by its caption or its state.
  std::string_view accessibleName = {};
};

// In tab order, which is also the order of creation and so the z-order, top first; the indicator,
// outside the tab order, comes last, under the click target. Labels take part: an access key on a
// label moves the focus to the next control.
//
// The option controls' accessible names come from the labels the eye reads beside them
// (access-key marks and the closing colon left out). Combo1, Text1 and Combo2 have no label of
// their own just before them in the window's order, where a screen reader would look for one;
// Combo2 has no visible label at all, so its name says what its tool tip asks for.
inline constexpr std::array<ControlSpec, 10> kControls{{
    {.id = ControlId::Combo1,
     .kind = ControlKind::ListCombo,
     .rect = {1560, 240, 1215, 315},
     .text = "",
     .toolTip = "Set COM port for radio",
     .enabledAtCreation = false,
     .tabIndex = 0,
     .option = true,
     .accessibleName = "Com Port"},
    {.id = ControlId::Text1,
     .kind = ControlKind::TextField,
     .rect = {1560, 840, 2295, 285},
     .text = "Text1",
     .toolTip = "Enter baud rate, parity, bits, stop bits",
     .enabledAtCreation = false,
     .tabIndex = 1,
     .option = true,
     .accessibleName = "Settings (9600,n,8,1)"},
    {.id = ControlId::Label1,
     .kind = ControlKind::Label,
     .rect = {1560, 0, 690, 195},
     .text = "Com &Port:",
     .toolTip = "",
     .enabledAtCreation = true,
     .tabIndex = 2},
    {.id = ControlId::Label2,
     .kind = ControlKind::Label,
     .rect = {1560, 600, 1515, 195},
     .text = "&Settings: (9600,n,8,1)",
     .toolTip = "",
     .enabledAtCreation = true,
     .tabIndex = 3},
    {.id = ControlId::Check1,
     .kind = ControlKind::CheckBox,
     .rect = {1560, 1200, 1335, 255},
     .text = "Run Mi&nimized",
     .toolTip = "Always run minimized",
     .enabledAtCreation = false,
     .tabIndex = 4,
     .option = true,
     .accessibleName = "Run Minimized"},
    {.id = ControlId::Command1,
     .kind = ControlKind::Button,
     .rect = {105, 1080, 975, 375},
     .text = kMoreCaption,
     .toolTip = "Click to set options",
     .enabledAtCreation = true,
     .tabIndex = 5},
    {.id = ControlId::Check2,
     .kind = ControlKind::CheckBox,
     .rect = {3120, 1200, 615, 255},
     .text = "&Top",
     .toolTip = "Always on top of other windows",
     .enabledAtCreation = true,
     .tabIndex = 6,
     .option = true,
     .accessibleName = "Top"},
    {.id = ControlId::Label3,
     .kind = ControlKind::ClickTarget,
     .rect = {120, 360, 855, 495},
     .text = "",
     .toolTip = "Turns red on TX; Click to toggle TX state",
     .enabledAtCreation = true,
     .tabIndex = 7},
    {.id = ControlId::Combo2,
     .kind = ControlKind::EditCombo,
     .rect = {2880, 240, 1095, 315},
     .text = "Combo2",
     .toolTip = "Select your radio model or enter the radio's address in decimal",
     .enabledAtCreation = true,
     .tabIndex = 8,
     .option = true,
     .accessibleName = "Radio model or address"},
    {.id = ControlId::Shape1,
     .kind = ControlKind::Shape,
     .rect = {285, 240, 615, 495},
     .text = "",
     .toolTip = "",
     .enabledAtCreation = true,
     .tabIndex = kNoTabStop},
}};

constexpr const ControlSpec& controlSpec(ControlId id) {
  for (const auto& spec : kControls) {
    if (spec.id == id) return spec;
  }
  return kControls[0];  // unreachable: every id has its row (the form's control table test)
}

// The view creates the controls in the table's order, so the rows must stand in tab order.
constexpr bool rowsInTabOrder() {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const int tabIndex = kControls[i].tabIndex;
    if (tabIndex == kNoTabStop) {
      for (std::size_t later = i; later < kControls.size(); ++later) {
        if (kControls[later].tabIndex != kNoTabStop) return false;
      }
      return true;
    }
    if (tabIndex != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(rowsInTabOrder(), "rows in tab index order, the controls without one last");

constexpr bool eachIdOnce() {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    for (std::size_t j = i + 1; j < kControls.size(); ++j) {
      if (kControls[i].id == kControls[j].id) return false;
    }
  }
  return true;
}
static_assert(eachIdOnce(), "each control once");

constexpr std::size_t optionCount() {
  std::size_t options = 0;
  for (const auto& spec : kControls) options += spec.option ? 1 : 0;
  return options;
}

// The options panel's controls, in the table's order: the order More/Less sets them in.
inline constexpr auto kOptionControls = [] {
  std::array<ControlId, optionCount()> ids{};
  std::size_t next = 0;
  for (const auto& spec : kControls) {
    if (spec.option) ids[next++] = spec.id;
  }
  return ids;
}();

inline constexpr std::array<std::string_view, 4> kComPorts{"COM1", "COM2", "COM3", "COM4"};
// After the COM ports the port list offers the rig servers kavu can key through
// (`link::kServerKinds`), each by its name; a server's entry carries its row's number from 1 as
// item data, a COM port's 0. The settings field then holds the server's HOST:PORT.
// While a rig server is chosen the settings field's caption names what it holds (the access key
// stays S), and so do the tool tips of the port list and the field.
inline constexpr std::string_view kServerFieldCaption = "&Server: (HOST:PORT)";
inline constexpr std::string_view kServerListToolTip =
    "Rig server kavu keys the radio through; or choose the radio's COM port";
inline constexpr std::string_view kServerFieldToolTip =
    "Enter the rig server's address as HOST:PORT, e.g. 127.0.0.1:4532";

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
