// A stored "Win","Top" of 1 makes kavu's window top-most from the moment it is first shown, and
// it stays so through More/Less and minimize/restore; 0 and 2 leave it as any other window. Under
// Wine with and without a virtual desktop.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "wine/window_session.h"

namespace kavu::winetest {
namespace {

using namespace session;

struct TopCase {
  const char* stored;
  bool inVirtualDesktop;
  bool topMost;
};

std::string nameOf(const TopCase& row) {
  return std::string("Top=") + row.stored + (row.inVirtualDesktop ? " in a desktop" : " alone");
}

TEST(TopAtStart, TheStoredWishHoldsFromTheFirstMomentAndAfterwards) {
  if (auto why = whyTheSessionCannotRun()) GTEST_SKIP() << *why;
  useOwnWinePrefix("wineprefix-top-at-start");
  const TopCase cases[] = {
      {"1", true, true},   {"1", false, true}, {"0", true, false},
      {"0", false, false}, {"2", true, false}, {"2", false, false},
  };
  for (const TopCase& row : cases) {
    SCOPED_TRACE(nameOf(row));
    XvfbDisplay display;
    SessionOptions options;
    options.desktop = row.inVirtualDesktop ? "kavu-top-at-start" : "";
    options.desktopSize = "1024x768";
    options.stored = {{"Win", "Top", row.stored}};
    options.outputDir = KAVU_SESSION_OUTPUT_DIR;
    options.traceRegistry = true;
    KavuSession kavu(display, options);
    EXPECT_EQ(kavu.topMost(), row.topMost) << "as first shown";
    kavu.expand();
    EXPECT_EQ(kavu.topMost(), row.topMost) << "after More";
    kavu.collapse();
    EXPECT_EQ(kavu.topMost(), row.topMost) << "after Less";
    kavu.expectOk("minimize");
    kavu.expectOk("restore");
    EXPECT_EQ(kavu.topMost(), row.topMost) << "after minimize and restore";
  }
}

}  // namespace
}  // namespace kavu::winetest
