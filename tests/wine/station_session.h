#pragma once
// The fixture of the suites that look at kavu at a real station: serial ports that come and go as
// their drivers announce them, the window's icon read off the screen, and kavu's answers to the
// questions other programs ask for its state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/host_requests.h"
#include "app/state_icon.h"
#include "app/station_status.h"
#include "wine/eventually.h"
#include "wine/program_session.h"
#include "wine/pty_radio.h"

namespace kavu::winetest {

// A serial port as its driver announces it while the device is there; withdrawn at scope end.
class AnnouncedPort {
 public:
  AnnouncedPort(std::function<std::string(const std::string&)> ask, int port)
      : ask_(std::move(ask)), port_(port) {
    EXPECT_EQ(ask_("announce-port " + std::to_string(port_)), "ok");
  }
  ~AnnouncedPort() { (void)ask_("withdraw-port " + std::to_string(port_)); }
  AnnouncedPort(const AnnouncedPort&) = delete;
  AnnouncedPort& operator=(const AnnouncedPort&) = delete;

 private:
  std::function<std::string(const std::string&)> ask_;
  int port_;
};

class StationTest : public ProgramTest {
 protected:
  std::function<std::string(const std::string&)> asker() {
    return [this](const std::string& line) { return ask(line); };
  }

  // The screen under the left end of the title bar, where the window's small icon is drawn.
  struct Screen {
    int width = 0, height = 0, iconSize = 0;
    std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB
  };
  std::optional<Screen> captionPixels() {
    std::istringstream in(ask("caption-pixels"));
    std::string ok;
    Screen screen;
    in >> ok >> screen.width >> screen.height >> screen.iconSize;
    if (ok != "ok" || screen.width <= 0 || screen.height <= 0) return std::nullopt;
    screen.pixels.resize(static_cast<std::size_t>(screen.width * screen.height));
    for (auto& pixel : screen.pixels) in >> std::hex >> pixel;
    if (!in) return std::nullopt;
    return screen;
  }

  // The best share, over every place in the strip, of the icon's opaque pixels (disc, rim and
  // mark) that the screen shows in their colours: 1.0 where the picture is drawn unchanged.
  static double bestMatch(const Screen& screen, IconState state) {
    const IconPixels icon = renderStateIcon(state, screen.iconSize);
    auto channel = [](std::uint32_t value, int shift) {
      return static_cast<int>((value >> shift) & 0xFF);
    };
    double best = 0;
    for (int top = 0; top + icon.size <= screen.height; ++top) {
      for (int left = 0; left + icon.size <= screen.width; ++left) {
        int opaque = 0, same = 0;
        for (int y = 0; y < icon.size; ++y) {
          for (int x = 0; x < icon.size; ++x) {
            const std::uint32_t want = icon.argb[static_cast<std::size_t>(y * icon.size + x)];
            if ((want >> 24) != 0xFF) continue;
            ++opaque;
            const std::uint32_t got =
                screen.pixels[static_cast<std::size_t>((top + y) * screen.width + left + x)];
            bool close = true;
            for (int shift : {0, 8, 16}) {
              close = close && std::abs(channel(want, shift) - channel(got, shift)) <= 8;
            }
            if (close) ++same;
          }
        }
        if (opaque > 0) best = std::max(best, static_cast<double>(same) / opaque);
      }
    }
    return best;
  }

  // A kavu that has taken the exit, held after it and before it has gone: "ok <pid>" and
  // "ok <thread>" of it.
  void holdKavuClosing(const PtyRadio& radio, std::string& pid, std::string& heldThread) {
    store("Icom", "code", "4");
    start(radio);
    pid = ask("pid");
    ASSERT_EQ(host("send", 1, 0), "ok 0");
    heldThread = ask("suspend");
    ASSERT_TRUE(heldThread.starts_with("ok ")) << heldThread;
  }

  // kavu's state, as other programs ask for it, comes to hold `holds` (within 20 s).
  bool eventuallyStatus(const std::function<bool(const StationStatus&)>& holds) {
    return eventually(
        [&] {
          const auto status = stationState();
          return status && holds(*status);
        },
        20s);
  }

  bool lastRequestIs(const HostRequest& expected) {
    const auto request = lastRequest();
    return request && *request == expected;
  }

  // The title bar shows the icon of `state`, its mark included: the picture of that state is
  // found there, and the pictures of the other four states, which differ in colour or in their
  // marks, are not. (Wine answers WM_GETICON only inside the window's own process, so the icon is
  // read off the screen.)
  void expectIcon(IconState state, const char* when) {
    std::optional<Screen> screen;
    const bool shown = eventually(
        [&] { return (screen = captionPixels()) && bestMatch(*screen, state) >= 0.97; }, 10s);
    ASSERT_TRUE(screen) << when;
    EXPECT_TRUE(shown) << "icon " << static_cast<int>(state) << " " << when << ": best match "
                       << bestMatch(*screen, state);
    for (IconState other : {IconState::Receive, IconState::Transmit, IconState::PortDown,
                            IconState::RadioRefused, IconState::NoAnswer}) {
      if (other == state) continue;
      EXPECT_LT(bestMatch(*screen, other), 0.9)
          << "icon " << static_cast<int>(other) << " is not shown " << when;
    }
  }
};

}  // namespace kavu::winetest
