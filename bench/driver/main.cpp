// kavu-bench: how fast kavu keys the radio, each figure measured side by side with a reference in
// the same run (docs/PERFORMANCE.md says what each figure means and how it is taken).
//
//   kavu-bench [--short] [--requests N] [--rig-requests N] [--burst N] [--idle-seconds N]
//              [--flood-bytes N] [--flood-requests N] [--starts N] [--gap-us N]
//              [--spacing-us N] [--figures LIST] [--plot FILE.svg]
//
// It prints the table of figures; --figures 1,3 takes only those (while a cause is hunted); --plot
// draws figure 1's request -> frame distributions into an SVG file with gnuplot. --short
// is the smoke test: a few of everything, done in well under a minute. The exit status tells only
// whether the benchmark ran and every frame arrived where and when it was due (0), whether
// something failed (1), or whether it cannot run here (77: no Windows build, no wine, no Xvfb); it
// never depends on a time.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "driver/benchmark.h"
#include "driver/plan.h"
#include "wine/wine_paths.h"

int main(int argc, char** argv) {
  // A prefix of its own: in the tests' prefix, a test's kavu window and the benchmark's would be
  // found by the same caption, and another run's programs would share the wineserver.
  if (const char* prefix = std::getenv("KAVU_WINEPREFIX"); prefix == nullptr || *prefix == '\0') {
    const std::string own = (kavu::winetest::sourceDir() / "build" / "wineprefix-bench").string();
    setenv("KAVU_WINEPREFIX", own.c_str(), 1);
  }
  const std::optional<kavu::bench::Plan> plan = kavu::bench::parsePlan(argc, argv);
  if (!plan) {
    std::cerr << "usage: kavu-bench [--short] [--requests N] [--rig-requests N] [--burst N]\n"
                 "                  [--idle-seconds N] [--flood-bytes N] [--flood-requests N]\n"
                 "                  [--starts N] [--gap-us N] [--spacing-us N] [--figures LIST]\n"
                 "                  [--plot FILE.svg]\n";
    return 2;
  }
  try {
    return kavu::bench::Benchmark(*plan).run();
  } catch (const std::exception& error) {
    std::cerr << "kavu-bench: " << error.what() << '\n';
    return 1;
  }
}
