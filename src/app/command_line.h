#pragma once
#include <string>
#include <string_view>

namespace kavu {

// The program's argument text: the command line without the program's name and the blanks that
// separate it from the arguments. The program name may be quoted.
inline std::string argumentText(std::string_view commandLine) {
  std::size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    std::size_t closing = commandLine.find('"', 1);
    i = closing == std::string_view::npos ? commandLine.size() : closing + 1;
  } else {
    while (i < commandLine.size() && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
  }
  while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
  return std::string(commandLine.substr(i));
}

}  // namespace kavu
