#pragma once
// What a fuzz target does when a property does not hold: say which, and abort, so that libFuzzer
// records the input as a crash.

#include <cstdio>
#include <cstdlib>

namespace kavu::fuzz {

[[noreturn]] inline void propertyFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

inline void check(bool holds, const char* what, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  if (!holds) propertyFailed(what, file, line);
}

}  // namespace kavu::fuzz
