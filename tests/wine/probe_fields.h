#pragma once
// probe.exe as the native suites talk to it: its answers in tab-separated fields, a
// rectangle written "left,top,right,bottom", and the settings it stores before kavu starts.

#include <sstream>
#include <string>
#include <vector>

#include "wine/eventually.h"

namespace kavu::winetest {

using Fields = std::vector<std::string>;

[[nodiscard]] inline Fields split(const std::string& line) {
  Fields fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

[[nodiscard]] inline Rect parseRect(const std::string& text) {
  Rect rect;
  char comma = 0;
  std::istringstream in(text);
  in >> rect.left >> comma >> rect.top >> comma >> rect.right >> comma >> rect.bottom;
  return rect;
}

// The text of a "reg-get" answer ("ok <text>"), else the answer in brackets ("<missing>").
[[nodiscard]] inline std::string storedText(const std::string& answer) {
  return answer.starts_with("ok ") ? answer.substr(3) : "<" + answer + ">";
}

// One entry stored with "reg-set SECTION KEY TEXT".
struct StoredSetting {
  std::string section;
  std::string key;
  std::string text;
};

}  // namespace kavu::winetest
