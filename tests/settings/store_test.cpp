/*
 * Checks the promises ReadSetting and WriteSetting make on top of a SettingsStore. A missing entry
 * gives the caller's default while an empty one stays empty, and a store that cannot be read gives
 * nullopt, so that a caller can tell a failure from an absent setting. MemoryStore serves the
 * ordinary cases, UnreadableStore the failures.
 */
#include <gtest/gtest.h>

#include "settings/memory_store.h"
#include "settings/settings_store.h"

namespace kavu {
namespace {

// A store whose reads fail, as a registry that cannot be read.
class UnreadableStore : public SettingsStore {
 public:
  StoredEntry lookup(std::string_view, std::string_view) override { return StoredEntry::failed(); }
  bool write(std::string_view, std::string_view, std::string_view) override { return false; }
};

TEST(ReadSetting, MissingGivesDefaultButEmptyStaysEmpty) {
  MemoryStore store;
  EXPECT_EQ(ReadSetting(store, "Com", "Settings", "9600,n,8,1"), "9600,n,8,1");
  ASSERT_TRUE(WriteSetting(store, "Com", "Settings", ""));
  EXPECT_EQ(ReadSetting(store, "Com", "Settings", "9600,n,8,1"), "");
}

TEST(ReadSetting, NamesMatchWithoutRegardToCase) {
  MemoryStore store;
  ASSERT_TRUE(WriteSetting(store, "Icom", "code", "4"));
  EXPECT_EQ(ReadSetting(store, "Icom", "Code", "0"), "4");
  EXPECT_EQ(ReadSetting(store, "ICOM", "CODE", "0"), "4");
  ASSERT_TRUE(WriteSetting(store, "icom", "CODE", "44"));
  EXPECT_EQ(ReadSetting(store, "Icom", "code", "0"), "44");
  // The second write came under another spelling of the same names; one entry shows that it
  // replaced the first instead of landing beside it.
  EXPECT_EQ(store.entries().size(), 1u);
}

TEST(ReadSetting, KeepsTextUnchangedAndOfAnyLength) {
  MemoryStore store;
  // Longer than 65,535, so a length kept in 16 bits would cut this text.
  const std::string longText(70'000, 'x');
  ASSERT_TRUE(WriteSetting(store, "Com", "Settings", " 9600, n,8,1 "));
  ASSERT_TRUE(WriteSetting(store, "Icom", "code", longText));
  EXPECT_EQ(ReadSetting(store, "Com", "Settings", ""), " 9600, n,8,1 ");
  EXPECT_EQ(ReadSetting(store, "Icom", "code", ""), longText);
}

TEST(ReadSetting, ReadingNeverCreatesAnEntry) {
  MemoryStore store;
  (void)ReadSetting(store, "Win", "Top", "0");
  EXPECT_TRUE(store.entries().empty());
}

TEST(ReadSetting, UnreadableStoreIsAFailureNotTheDefault) {
  UnreadableStore store;
  EXPECT_EQ(ReadSetting(store, "Icom", "Code", "0"), std::nullopt);
  EXPECT_FALSE(WriteSetting(store, "Icom", "code", "4"));
}

}  // namespace
}  // namespace kavu
