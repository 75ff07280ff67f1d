#pragma once
// kavu-probe's texts as a console shows them: at most kConsoleWidth characters a line, broken
// between words only, so that no number or name is split across two lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavu::probe {

// An 80-column console, less the last column: a classic Windows console that is written its 80th
// character moves to the next line by itself, and the line's end would then leave an empty one.
inline constexpr std::size_t kConsoleWidth = 79;

// `text` (one line or several, separated by '\n') broken into lines of at most `width`
// characters, each at a space. A line that goes on keeps the indent of the line it belongs to, two
// more after a list's "- " or at the left margin. A word longer than a line (a path the user
// typed) stands whole on a line of its own.
[[nodiscard]] std::vector<std::string> consoleLines(std::string_view text,
                                                    std::size_t width = kConsoleWidth);

}  // namespace kavu::probe
