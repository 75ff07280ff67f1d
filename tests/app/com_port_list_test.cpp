// The COM port list reaches the highest port present; its entries stay "list index + 1 = port".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FormRig;

std::vector<std::string> texts(const ComboBox& combo) {
  std::vector<std::string> all;
  for (const auto& item : combo.items()) all.push_back(item.text);
  return all;
}

// The COM port entries of the list; the rig servers' two entries follow them.
std::size_t comPortEntries(const ComboBox& combo) {
  std::size_t count = 0;
  for (const auto& item : combo.items()) count += item.data == 0 ? 1 : 0;
  return count;
}

// A rig whose machine has the ports in `present` (changeable while the window runs).
struct StationRig : FormRig {
  explicit StationRig(std::vector<int> ports, const Entries& stored = {})
      : FormRig(stored), present(std::move(ports)) {
    form.usePresentPorts([this] { return present; });
  }
  std::vector<int> present;
};

TEST(ComPortList, ListsUpToTheHighestPresentPort) {
  struct Case {
    const char* what;
    std::vector<int> present;
    std::size_t length;
  };
  const Case cases[] = {
      {"no port", {}, 4}, {"COM1 and COM3", {1, 3}, 4}, {"COM7 and COM12", {7, 12}, 12}};
  for (const Case& c : cases) {
    StationRig rig(c.present);
    ASSERT_EQ(rig.form.Combo1.items().size(), c.length + 2) << c.what;
    for (std::size_t i = 0; i < c.length; ++i) {
      EXPECT_EQ(rig.form.Combo1.items()[i].text, "COM" + std::to_string(i + 1)) << c.what;
      EXPECT_EQ(rig.form.Combo1.itemData(static_cast<int>(i)), 0) << c.what;
    }
    EXPECT_EQ(rig.form.Combo1.items()[c.length].text, "rigctld") << c.what;
    EXPECT_EQ(rig.form.Combo1.items()[c.length + 1].text, "flrig") << c.what;
  }
  FormRig plain;
  EXPECT_EQ(texts(plain.form.Combo1),
            (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "rigctld", "flrig"}));
}

TEST(ComPortList, StoredPortSelectsItsEntryOnceListed) {
  struct Case {
    const char* what;
    std::string stored;
    int index;
  };
  const Case cases[] = {{"COM7 present", "7", 6},
                        {"COM12", "12", 11},
                        {"beyond the list", "20", -1},
                        {"present above the list's bound", "100", 99},
                        {"absent above the list's bound", "101", -1}};
  for (const Case& c : cases) {
    StationRig rig({7, 12, 100}, {{"Com/ComPort", c.stored}});
    rig.port.presentPorts = {7, 12, 20, 100, 101};
    rig.load();
    EXPECT_EQ(rig.form.Combo1.listIndex(), c.index) << c.what;
    EXPECT_EQ(rig.port.number, std::stoi(c.stored)) << c.what << ": the port is given the number";
    EXPECT_TRUE(rig.port.open) << c.what;
    EXPECT_EQ(rig.stored("com/comport"), c.stored) << c.what;
  }
}

TEST(ComPortList, DroppingTheListDownRefreshesItAndKeepsTheChoice) {
  StationRig rig({7}, {{"Com/ComPort", "7"}});
  rig.port.presentPorts = {7};
  rig.load();
  rig.form.Command1.userClicked();
  ASSERT_EQ(rig.form.Combo1.listIndex(), 6);
  const auto entries = rig.store.entries();

  rig.present = {7, 15};  // an adapter plugged in
  rig.form.Combo1.userDroppedDown();
  EXPECT_EQ(comPortEntries(rig.form.Combo1), 15u);
  EXPECT_EQ(rig.form.Combo1.listIndex(), 6);
  EXPECT_EQ(rig.form.Combo1.text(), "COM7");

  rig.present = {};  // every adapter pulled: the chosen port stays listed
  rig.form.Combo1.userDroppedDown();
  EXPECT_EQ(comPortEntries(rig.form.Combo1), 7u);
  EXPECT_EQ(rig.form.Combo1.listIndex(), 6);

  EXPECT_TRUE(rig.port.log.empty()) << "a look at the list neither closes nor opens the port";
  EXPECT_EQ(rig.store.entries(), entries) << "nor stores anything";
  EXPECT_TRUE(rig.window.messages.empty());

  rig.form.Combo1.userChose(3);
  EXPECT_EQ(rig.stored("com/comport"), "4") << "choosing still works as before";
}

// With a scanner, a drop-down shows what is known at once and asks for a scan; what the scan
// finds reaches the list when it is done, and a port in use stays listed and selected.
TEST(ComPortList, AScanAskedAtTheDropDownReachesTheListWhenDone) {
  FormRig rig(test::Entries{{"Com/ComPort", "7"}});
  std::vector<int> known{7};
  int scansAsked = 0;
  rig.form.usePresentPorts([&] { return known; }, [&] { ++scansAsked; });
  rig.port.presentPorts = {7};
  rig.load();
  rig.form.Command1.userClicked();
  const auto entries = rig.store.entries();
  rig.port.log.clear();

  rig.form.Combo1.userDroppedDown();
  EXPECT_EQ(scansAsked, 1);
  EXPECT_EQ(comPortEntries(rig.form.Combo1), 7u);

  known = {7, 20};  // the scan found an adapter plugged in
  rig.form.presentPortsChanged();
  EXPECT_EQ(comPortEntries(rig.form.Combo1), 20u);
  EXPECT_EQ(rig.form.Combo1.listIndex(), 6);

  known = {};
  rig.form.presentPortsChanged();
  EXPECT_EQ(comPortEntries(rig.form.Combo1), 7u);
  EXPECT_EQ(rig.form.Combo1.listIndex(), 6);

  EXPECT_TRUE(rig.port.log.empty()) << "a scan neither closes nor opens the port";
  EXPECT_EQ(rig.store.entries(), entries) << "nor stores anything";
}

}  // namespace
}  // namespace kavu
