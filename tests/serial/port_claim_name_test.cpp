/*
 * Checks how a device identity is turned into object names: fixed pairs pin the exact text, and
 * look-alike or overlong identities must still give bounded, distinct name parts.
 */
#include "serial/port_claim_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kavu {
namespace {

TEST(PortClaimName, NamedAfterTheDeviceInTheSessionsNamespace) {
  struct Case {
    std::string_view identity;
    std::string_view claim;
  };
  // A backslash becomes a slash, so a slash already in the identity is escaped: "a/b" gives a%2Fb.
  const Case cases[] = {
      {"\\Device\\Serial0", "Local\\kavu.port./Device/Serial0"},
      {"\\dev\\pts\\3", "Local\\kavu.port./dev/pts/3"},
      {"COM5", "Local\\kavu.port.COM5"},
      {"a/b", "Local\\kavu.port.a%2Fb"},
      {"100%#", "Local\\kavu.port.100%25%23"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portClaimName(c.identity), c.claim) << c.identity;
    // Windows keeps named mutexes, events and semaphores in one namespace, so equal names would
    // make lock and claim collide.
    EXPECT_NE(lineLockName(c.identity), portClaimName(c.identity)) << c.identity;
  }
  EXPECT_EQ(lineLockName("\\Device\\Serial0"), "Local\\kavu.line./Device/Serial0");
}

// No backslash after the namespace, a bounded length, and never one name for two devices, however
// the identities are written.
TEST(PortClaimName, DistinctIdentitiesNeverShareAName) {
  const std::string longPath = "\\dev\\serial\\by-id\\" + std::string(300, 'x');
  // "%2F" beside "/" would collide if the percent sign were not escaped too. The run of slashes is
  // within the limit as written, but three times over it once escaped.
  const std::string identities[] = {
      "\\dev\\ttyS0",
      "/dev/ttyS0",
      "%2Fdev%2FttyS0",
      "%252F",
      "%2F",
      "/",
      "\\",
      "#",
      "%23",
      "",
      longPath,
      longPath + "y",
      std::string(kLongestClaimedIdentity, '/'),
      std::string(kLongestClaimedIdentity, 'a'),
      std::string(kLongestClaimedIdentity + 1, 'a'),
  };
  std::set<std::string> names;
  for (const std::string& identity : identities) {
    const std::string part = identityNamePart(identity);
    EXPECT_EQ(part.find('\\'), std::string::npos) << identity;
    EXPECT_LE(part.size(), kLongestClaimedIdentity) << identity;
    EXPECT_TRUE(names.insert(part).second) << "two devices share " << part;
  }
}

}  // namespace
}  // namespace kavu
