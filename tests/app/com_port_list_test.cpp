// The COM port list reaches the highest port present; its entries stay "list index + 1 = port".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/form_rig.h"

namespace kavu {
namespace {

using test::Entries;
using test::FormRig;

int opensAndCloses(const std::vector<std::string>& log) {
  return static_cast<int>(std::count_if(
      log.begin(), log.end(), [](const auto& op) { return op == "Open" || op == "Close"; }));
}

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

  EXPECT_EQ(opensAndCloses(rig.port.log), 0) << "a scan neither closes nor opens an open port";
  EXPECT_EQ(rig.store.entries(), entries) << "nor stores anything";
}

// A USB radio's port exists only while the radio is on: a port kavu could not open, at start or
// when chosen, is opened once the system lists it, without a message; nothing else is opened.
TEST(ComPortList, APortThatCouldNotBeOpenedIsOpenedWhenItAppears) {
  StationRig rig({}, {{"Com/ComPort", "7"}});
  rig.port.presentPorts = {};
  rig.load();  // the open at start fails
  ASSERT_FALSE(rig.port.open);
  auto appear = [&rig](std::vector<int> ports) {
    rig.present = ports;
    rig.port.presentPorts.assign(ports.begin(), ports.end());
    rig.form.presentPortsChanged();
  };

  appear({3});  // another adapter
  EXPECT_EQ(opensAndCloses(rig.port.log), 0) << "a port still missing is not tried";
  appear({3, 7});  // the radio switched on
  EXPECT_TRUE(rig.port.open);
  EXPECT_EQ(rig.port.number, 7);
  EXPECT_EQ(opensAndCloses(rig.port.log), 1);
  appear({3, 7, 9});
  EXPECT_EQ(opensAndCloses(rig.port.log), 1) << "an open port is left as it is";

  // Chosen while missing: reported once, then opened when it appears.
  rig.form.Command1.userClicked();
  rig.form.Combo1.userChose(3);
  EXPECT_EQ(rig.window.messages, (std::vector<std::string>{"Com port error"}));
  EXPECT_FALSE(rig.port.open);
  appear({3, 4, 7, 9});
  EXPECT_TRUE(rig.port.open);
  EXPECT_EQ(rig.port.number, 4);
  EXPECT_EQ(rig.window.messages.size(), 1u) << "no message when it opens by itself";
  EXPECT_EQ(rig.stored("com/comport"), "4");
}

}  // namespace
}  // namespace kavu
