// The robustness campaign: kavu.exe under Wine, end to end against the simulated radio.
//
//   kavu_robustness_campaign [--short] [--seed N] [--messages N] [--burst N] [--flood BYTES]
//                            [--work-dir DIR] [--only SCENARIO]...
//
// kavu runs in Wine desktops of its own on a private X display, with tools/sim-radio (for the
// flood, a PtyRadio) behind its COM port, and probe.exe plays the host. Scenarios:
//
//   forged      messages that only the system should send, and forged control notifications
//   storm       random messages: random identifiers and arguments, the host's own identifier
//               with random arguments among them
//   bursts      N sent, then N posted transmit requests
//   registry    odd stored radio addresses between requests, the store deleted under kavu's feet
//   stuck line  the radio stops reading and the line fills up; then it reads again
//   unplug      the line goes away and comes back before the next request, and during one
//               (the request while it is away is refused, the one after it is back carried out)
//   start-up    odd stored values (empty, 64 KiB long, wrong value types, non-ASCII) at start
//   missing     the COM port leads nowhere
//   busy        another program holds the COM port
//   flood       the radio sends 1 MiB
//
// Invariants, checked in every mode: kavu keeps running and answering and can be found by its
// caption; every request the window took has its frame on the line, in order, and no other frame
// arrives; the indicator shows the state of the last frame written, never one whose frame was
// refused; the store holds what the campaign stored, changed only by the writes kavu is meant to
// make. The figures (requests handled, frames lost, the longest answer to a host request, the
// working-set growth during the flood, crashes) are printed as a table; --short runs smaller
// numbers and asserts nothing about time. Exit status: 0 when every invariant held, 1 when one
// did not, 77 when Wine, Xvfb or the Windows build is missing. --only runs the scenarios named
// (forged, storm, bursts, registry, stuck, unplug, start-up, missing, busy, flood) and leaves out
// the rest; the main run's kavu starts in any case.

#include <linux/capability.h>
#include <sys/prctl.h>

#include "wine/robustness/campaign.h"

namespace kavu::winetest::robustness {

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  options.workDir = fs::temp_directory_path() / ("kavu-robustness-" + std::to_string(getpid()));
  bool countsGiven[3] = {false, false, false};
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> text;
    if (name == "--short") {
      options.shortMode = true;
    } else if (name == "--seed" && (text = value())) {
      options.seed = std::stoull(*text);
    } else if (name == "--messages" && (text = value())) {
      options.messages = std::stoll(*text);
      countsGiven[0] = true;
    } else if (name == "--burst" && (text = value())) {
      options.burst = std::stoll(*text);
      countsGiven[1] = true;
    } else if (name == "--flood" && (text = value())) {
      options.flood = std::stoull(*text);
      countsGiven[2] = true;
    } else if (name == "--work-dir" && (text = value())) {
      options.workDir = *text;
    } else if (name == "--only" && (text = value())) {
      options.only.push_back(*text);
    } else {
      std::cerr << "usage: kavu_robustness_campaign [--short] [--seed N] [--messages N] "
                   "[--burst N] [--flood BYTES] [--work-dir DIR] [--only SCENARIO]...\n";
      return std::nullopt;
    }
  }
  if (options.shortMode) {
    if (!countsGiven[0]) options.messages = 3'000;
    if (!countsGiven[1]) options.burst = 300;
    if (!countsGiven[2]) options.flood = 256 * 1024;
  }
  return options;
}

}  // namespace kavu::winetest::robustness

int main(int argc, char** argv) {
  std::optional<kavu::winetest::robustness::Options> options =
      kavu::winetest::robustness::parseOptions(argc, argv);
  if (!options) return 2;
  // For the busy port (see busyPort): nothing started from here may open an exclusive terminal.
  // Without the right to drop it (not root), the programs never had the capability.
  prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0);
  try {
    return kavu::winetest::robustness::Campaign(*options).run();
  } catch (const std::exception& error) {
    std::cerr << "kavu_robustness_campaign: " << error.what() << "\n";
    return 1;
  }
}
