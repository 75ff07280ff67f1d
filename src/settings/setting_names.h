#pragma once
// Every stored name in one place. The radio address is written as "code" and read as "Code";
// the store matches names without regard to case, so both address the same entry.

#include <cstddef>
#include <string_view>

namespace kavu::setting {

inline constexpr std::string_view kApplication = "KAVU";

inline constexpr std::string_view kIcomSection = "Icom";
inline constexpr std::string_view kRadioAddressWriteKey = "code";
inline constexpr std::string_view kRadioAddressReadKey = "Code";
inline constexpr std::string_view kRadioAddressDefault = "0";

inline constexpr std::string_view kComSection = "Com";
inline constexpr std::string_view kComPortKey = "ComPort";
inline constexpr std::string_view kComPortDefault = "1";
inline constexpr std::string_view kSettingsKey = "Settings";
inline constexpr std::string_view kLineSettingsDefault = "9600,n,8,1";
// No valid settings text comes near this ("4000000,n,8,1.5" is 15 characters); a longer stored
// one is taken as invalid without being shown.
inline constexpr std::size_t kLongestLineSettings = 64;
// The link to the radio: empty = the COM port; else a rig server (link/link_choice.h).
inline constexpr std::string_view kLinkKey = "Link";
inline constexpr std::string_view kLinkDefault = "";

inline constexpr std::string_view kWinSection = "Win";
inline constexpr std::string_view kMinimizedKey = "Min";
inline constexpr std::string_view kTopKey = "Top";
inline constexpr std::string_view kBoxDefault = "0";

}  // namespace kavu::setting
