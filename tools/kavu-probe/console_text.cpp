#include "console_text.h"

#include <algorithm>

namespace kavu::probe {
namespace {

std::size_t continuationIndent(std::string_view line) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string_view::npos) return 0;
  if (line.substr(indent).starts_with("- ")) return indent + 2;
  return indent == 0 ? 2 : indent;
}

void breakLine(std::string_view line, std::size_t width, std::vector<std::string>& lines) {
  if (line.size() <= width) {
    lines.emplace_back(line);
    return;
  }
  const std::string indent(continuationIndent(line), ' ');
  // The line's own leading blanks stay with its first word.
  std::size_t at = line.find_first_not_of(' ');
  std::string current(line.substr(0, at));
  bool hasWord = false;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view word = line.substr(at, end - at);
    const std::size_t next = std::min(line.find_first_not_of(' ', end), line.size());
    const std::string_view gap = line.substr(end, next - end);
    if (hasWord && current.size() + word.size() > width) {
      while (!current.empty() && current.back() == ' ') current.pop_back();
      lines.push_back(current);
      current = indent;
    }
    current.append(word).append(gap);
    hasWord = true;
    at = next;
  }
  while (!current.empty() && current.back() == ' ') current.pop_back();
  lines.push_back(current);
}

}  // namespace

std::vector<std::string> consoleLines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    breakLine(text.substr(0, end), width, lines);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace kavu::probe
