#pragma once
// What the Wine suites and probes know of kavu, taken from the product's own headers: the main
// window's caption, its control ids, the host message's name and where the settings are stored.

#include <array>
#include <cstddef>
#include <string_view>

#include "app/layout.h"
#include "hostlink/host_link.h"
#include "settings/setting_names.h"

namespace kavu::product {

[[nodiscard]] constexpr int controlId(layout::ControlId id) {
  return static_cast<int>(id);
}

inline constexpr int kCombo1 = controlId(layout::ControlId::Combo1);
inline constexpr int kText1 = controlId(layout::ControlId::Text1);
inline constexpr int kCombo2 = controlId(layout::ControlId::Combo2);
inline constexpr int kCommand1 = controlId(layout::ControlId::Command1);
inline constexpr int kCheck1 = controlId(layout::ControlId::Check1);
inline constexpr int kCheck2 = controlId(layout::ControlId::Check2);
inline constexpr int kLabel1 = controlId(layout::ControlId::Label1);
inline constexpr int kLabel2 = controlId(layout::ControlId::Label2);
inline constexpr int kLabel3 = controlId(layout::ControlId::Label3);
inline constexpr int kShape1 = controlId(layout::ControlId::Shape1);
inline constexpr int kFirstControlId = kCombo1;
inline constexpr int kLastControlId = kShape1;

// The control ids in the layout table's order: the order of creation, which is the z-order, top
// first, and the Tab order.
inline constexpr auto kControlsInTableOrder = [] {
  std::array<int, layout::kControls.size()> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = controlId(layout::kControls[i].id);
  return ids;
}();

// The options panel's controls, which More and Less enable and disable.
inline constexpr auto kOptionControls = [] {
  std::array<int, layout::kOptionControls.size()> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = controlId(layout::kOptionControls[i]);
  return ids;
}();

inline constexpr std::string_view kWindowCaption = layout::kWindowCaption;
inline constexpr std::string_view kHostMessageName = kavu::kHostMessageName;

// An ASCII text as the NUL-terminated UTF-16 text the W functions take, made at compile time.
template <std::size_t Length>
[[nodiscard]] constexpr std::array<wchar_t, Length + 1> wideAscii(std::string_view text) {
  std::array<wchar_t, Length + 1> wide{};
  for (std::size_t i = 0; i < Length; ++i) wide[i] = static_cast<wchar_t>(text[i]);
  return wide;
}

inline constexpr auto kWideWindowCaption =
    wideAscii<layout::kWindowCaption.size()>(layout::kWindowCaption);

// HKEY_CURRENT_USER\Software\<application>, as the registry store keeps it.
inline constexpr std::string_view kSoftware = "Software\\";
inline constexpr auto kWideStoreKey = [] {
  std::array<wchar_t, kSoftware.size() + setting::kApplication.size() + 1> wide{};
  std::size_t i = 0;
  for (char c : kSoftware) wide[i++] = static_cast<wchar_t>(c);
  for (char c : setting::kApplication) wide[i++] = static_cast<wchar_t>(c);
  return wide;
}();

}  // namespace kavu::product
