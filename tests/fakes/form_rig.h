#pragma once
// Form1 with every platform part faked: the fixture of the main window's tests.

#include <map>
#include <memory>
#include <string>

#include "app/form1.h"
#include "fakes/fake_rig_server_link.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_window_platform.h"
#include "settings/memory_store.h"

namespace kavu::test {

using Entries = std::map<std::string, std::string>;

// The store in memory, whose reads of one entry can be made to fail, as a registry can.
class FailableStore : public MemoryStore {
 public:
  StoredEntry lookup(std::string_view section, std::string_view key) override {
    if (!failingRead.empty() && failingRead == std::string(section) + "/" + std::string(key)) {
      return StoredEntry::failed();
    }
    return MemoryStore::lookup(section, key);
  }
  std::string failingRead;  // "Com/Settings": reads of that entry fail
};

struct FormRig {
  FailableStore store;
  FakeSerialPort port;
  FakeWindowPlatform window;
  FakeHostLinkSetup hostLink;
  // Every frame written, on the port or on an errand port, with the line it went out on.
  std::vector<std::string> wire;
  int errandPortsMade = 0;
  // The rig server links the form has made, in order (the first ones may have ended since), and
  // how many exist now.
  std::vector<FakeRigServerLink*> servers;
  int serverLinksAlive = 0;
  Form1 form{store,
             port,
             window,
             hostLink,
             [this] { return makeErrandPort(); },
             [this](const link::ServerAddress& server) { return makeServerLink(server); }};

  explicit FormRig(const Entries& stored = {}) {
    port.wire = &wire;
    for (const auto& [address, text] : stored) {
      const auto slash = address.find('/');
      (void)store.write(address.substr(0, slash), address.substr(slash + 1), text);
    }
  }

  void load(std::string_view commandLine = "") {
    form.Form_Load(commandLine);
    port.log.clear();
  }

  // A port of its own for an errand, to the same devices as the port.
  std::unique_ptr<SerialPort> makeErrandPort() {
    ++errandPortsMade;
    auto errand = std::make_unique<FakeSerialPort>();
    errand->presentPorts = port.presentPorts;
    errand->wire = &wire;
    return errand;
  }

  std::unique_ptr<link::RigServerLink> makeServerLink(const link::ServerAddress& server) {
    auto made = std::make_unique<FakeRigServerLink>(server, &wire, &serverLinksAlive);
    servers.push_back(made.get());
    return made;
  }

  std::string stored(const std::string& address) const {
    auto found = store.entries().find(address);
    return found == store.entries().end() ? "<missing>" : found->second;
  }
};

}  // namespace kavu::test
