#pragma once
// The COM ports present on this machine, as Windows announces them.

#include <vector>

namespace kavu {

// Sorted, unique port numbers (1 for COM1) of the serial devices present now: the values of
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which every serial driver (USB adapters included) fills
// while its device is there. When that key cannot be read, the COMn names of the DOS device
// namespace instead. Empty when neither gives anything.
[[nodiscard]] std::vector<int> presentComPorts();

}  // namespace kavu
