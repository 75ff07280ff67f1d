#pragma once
// Which COM ports the machine has, and how long the COM port list is made from them. The list
// names COM1 to COMn in order, so that a list index plus one is always the port number; n follows
// the highest port present, bounded below by the four ports every machine has always been offered
// and above by kHighestListedComPort.

#include <optional>
#include <span>
#include <string_view>

namespace kavu {

// The port numbers a COM device name can carry: the serial port opens 1..255.
inline constexpr int kLowestComPortNumber = 1;
inline constexpr int kHighestComPortNumber = 255;

// The list always offers COM1 to COM4, present or not.
inline constexpr int kShortestComPortList = 4;

// Windows gives a new device the lowest number not yet reserved, so a real port above 64 is rare;
// a driver or a Wine prefix that announces dozens of ports nobody uses would otherwise give a list
// of hundreds of entries. A port above the list's end is still opened from the stored number.
inline constexpr int kHighestListedComPort = 64;

// The number of a COM device name as the system lists it: "COM7" (any case) gives 7. Anything
// else gives nullopt: other devices ("LPT1", "\Device\Serial0"), trailing or leading characters,
// leading zeros, and numbers the serial port cannot open (0, above 255).
[[nodiscard]] std::optional<int> comPortNumber(std::string_view name);

// n of the list COM1..COMn for the given present port numbers (any order, duplicates allowed): the
// highest of them that is not above kHighestListedComPort, and at least kShortestComPortList.
// Ports above that bound are left out rather than clamped: a list up to the bound would not reach
// them either. Only `portInUse` (0 for none), the port kavu uses, is reached above the bound too,
// when it is present: its selector then shows it.
[[nodiscard]] int comPortListLength(std::span<const int> presentPorts, int portInUse = 0);

}  // namespace kavu
