#pragma once
// What the benchmark's Windows programs share: the captions by which the host finds each window.
// No <windows.h> here, so that the native driver can read the same names.

namespace kavu::bench {

inline constexpr wchar_t kKavuCaption[] = L"MORLIX ICOM PTT V3";
inline constexpr wchar_t kKeyerCaption[] = L"kavu bench reference keyer";
inline constexpr wchar_t kFullDutyKeyerCaption[] = L"kavu bench reference keyer, full duty";
inline constexpr wchar_t kEmptyWindowCaption[] = L"kavu bench empty window";

inline constexpr char kHostMessageName[] = "MORLIXFUNC";

}  // namespace kavu::bench
