#include "serial/present_ports.h"

#include <algorithm>

namespace kavu {
namespace {

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool hasComPrefix(std::string_view name) {
  constexpr std::string_view kPrefix = "COM";
  return name.size() > kPrefix.size() &&
         std::equal(kPrefix.begin(), kPrefix.end(), name.begin(),
                    [](char want, char got) { return want == upper(got); });
}

}  // namespace

std::optional<int> comPortNumber(std::string_view name) {
  if (!hasComPrefix(name)) return std::nullopt;
  std::string_view digits = name.substr(3);
  // Three digits reach 255; more can only be out of range and could overflow below.
  if (digits.size() > 3 || digits.front() == '0') return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < kLowestComPortNumber || number > kHighestComPortNumber) return std::nullopt;
  return number;
}

int comPortListLength(std::span<const int> presentPorts, int portInUse) {
  int highest = kShortestComPortList;
  for (int port : presentPorts) {
    if (port <= kHighestListedComPort || port == portInUse) highest = std::max(highest, port);
  }
  return highest;
}

}  // namespace kavu
