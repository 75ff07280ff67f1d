#pragma once
// Form1 with every platform part faked: the fixture of the main window's tests.

#include <map>
#include <string>

#include "app/form1.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_window_platform.h"
#include "settings/memory_store.h"

namespace kavu::test {

using Entries = std::map<std::string, std::string>;

struct FormRig {
  MemoryStore store;
  FakeSerialPort port;
  FakeWindowPlatform window;
  FakeHostLinkSetup hostLink;
  Form1 form{store, port, window, hostLink};

  explicit FormRig(const Entries& stored = {}) {
    for (const auto& [address, text] : stored) {
      const auto slash = address.find('/');
      (void)store.write(address.substr(0, slash), address.substr(slash + 1), text);
    }
  }

  void load(std::string_view commandLine = "") {
    form.Form_Load(commandLine);
    port.log.clear();
  }

  std::string stored(const std::string& address) const {
    auto found = store.entries().find(address);
    return found == store.entries().end() ? "<missing>" : found->second;
  }
};

}  // namespace kavu::test
