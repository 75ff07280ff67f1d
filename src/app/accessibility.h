#pragma once
// What a screen reader is told about the main window, and how the indicator stays visible in a
// high-contrast theme. Free of the platform: the Win32 adapter (accessible_object_win32.h) only
// passes these texts on.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/layout.h"
#include "app/state_icon.h"
#include "transmit/indicator.h"

namespace kavu::access {

inline constexpr std::string_view kIndicatorName = "Transmit indicator";
inline constexpr std::string_view kReceiveText = "receive";
inline constexpr std::string_view kTransmitText = "transmit";
inline constexpr std::string_view kIndicatorDefaultAction = "Toggle transmit";

// The state the indicator shows, read as the manual toggle reads it: only exact red is transmit.
constexpr std::string_view transmitStateText(Colour fill) {
  return fill == kTransmitRed ? kTransmitText : kReceiveText;
}

// The state belongs to the name, so that every screen reader speaks it wherever it meets the
// indicator (mouse, object navigation, Narrator's scan mode); names are always read, values not.
inline std::string indicatorAccessibleName(Colour fill) {
  std::string name(kIndicatorName);
  name += ", ";
  name += transmitStateText(fill);
  return name;
}

// What the window's icon tells beyond the transmit state, in words: nothing while the station
// plainly receives or transmits, else what is wrong and where to look.
constexpr std::string_view stationProblemText(IconState state) {
  switch (state) {
    case IconState::Receive:
    case IconState::Transmit:
      return {};
    case IconState::PortDown:
      return "The serial port is not working: check the cable and the Com Port.";
    case IconState::RadioRefused:
      return "The radio answered NG: it does not take the transmit command.";
    case IconState::NoAnswer:
      return "No answer from the radio: check the radio's CI-V baud rate and address, and the "
             "cable.";
  }
  return {};
}

// The indicator's description: its tool tip, and what the icon tells when something is wrong.
inline std::string indicatorAccessibleDescription(std::string_view toolTip, IconState state) {
  std::string description(toolTip);
  const std::string_view problem = stationProblemText(state);
  if (!problem.empty()) description.append(". ").append(problem);
  return description;
}

// A control's own name for screen readers, from its row of the layout table; none for a control
// that its caption or its state names.
constexpr std::optional<std::string_view> accessibleName(layout::ControlId id) {
  const std::string_view name = layout::controlSpec(id).accessibleName;
  if (name.empty()) return std::nullopt;
  return name;
}

// The name a label's caption gives the control it stands for, as the eye reads it: access-key
// marks left out ("&&" is a shown "&") and the colon that closes a word ("Com &Port:" is
// "Com Port", "&Server: (HOST:PORT)" is "Server (HOST:PORT)").
inline std::string nameFromCaption(std::string_view caption) {
  std::string name;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') name += caption[++i];
      continue;
    }
    const bool closesWord = i + 1 == caption.size() || caption[i + 1] == ' ';
    if (c == ':' && closesWord) continue;
    name += c;
  }
  return name;
}

// The outline around the indicator's disc, in pixels. In the normal theme it stays the thin line
// it has always been; in a high-contrast theme it is as wide as two pixels of a 33-pixel disc
// (the designed disc at 96 dpi), at least 2, so that a green or red disc stays outlined on any
// background the theme chooses.
constexpr int indicatorOutlinePixels(bool highContrast, int diameterPixels) {
  if (!highContrast) return 1;
  return (std::max)(2, (diameterPixels * 2 + 16) / 33);
}

}  // namespace kavu::access
