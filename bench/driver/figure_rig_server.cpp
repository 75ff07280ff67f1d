// Figure 11: kavu keying through a rig server (Com\Link) against its own serial path in the same
// run, and its reconnect after the server's return.

#include "driver/benchmark.h"

#include <stdexcept>
#include <thread>

namespace kavu::bench {

bool Benchmark::timeServerRequest(Subject& kavu, ServerEnd& server, bool transmit, Timings& into) {
  const std::size_t index = server.commandCount();
  const std::optional<SendTimes> times = host_->send(kavu.target, 0, transmit ? 1 : 0);
  const std::optional<Command> command = server.waitForCommand(index, kFrameTime);
  if (!times || !command || command->transmit != transmit) {
    fault("kavu through the rig server: request " + std::to_string(index) +
          (times ? " did not bring its command" : " was not delivered"));
    return false;
  }
  const Nanoseconds sent = clock_->fromCounter(times->before);
  into.toWire.push_back(microseconds(command->at - sent));
  into.roundTrip.push_back(microseconds(clock_->fromCounter(times->after) - sent));
  return true;
}

// A block of requests on the port, then kavu started again on a rig server's end played by the
// driver (rigctld's protocol on loopback), the same requests, and kavu back on its port. Then the
// server goes away and comes back: how long kavu takes to connect again.
void Benchmark::figureThroughServer(Subject& kavu) {
  progress("11: " + std::to_string(plan_.rigRequests) +
           " requests each on kavu's port and through a rig server");
  Timings serial, viaServer;
  for (int i = 0; i < plan_.rigRequests; ++i) {
    (void)timeRequest(kavu, i % 2 == 0, serial);
    std::this_thread::sleep_for(plan_.gap);
  }
  std::optional<double> reconnectMs;
  try {
    ServerEnd server;
    stopProgram(kavu.process, "kavu");
    const std::string link = "rigctld:127.0.0.1:" + std::to_string(server.port());
    if (host_->storeSetting("Com", "Link", link) && startKavu(kavu) &&
        server.waitForConnection(0, 20s)) {
      for (int i = 0; i < plan_.rigRequests; ++i) {
        (void)timeServerRequest(kavu, server, i % 2 == 0, viaServer);
        std::this_thread::sleep_for(plan_.gap);
      }
      server.goAway();
      std::this_thread::sleep_for(1s);  // kavu has found it gone and tries again
      const Nanoseconds back = server.comeBack();
      if (const auto joined = server.waitForConnection(back, 10s)) {
        reconnectMs = static_cast<double>(*joined - back) / 1e6;
      } else {
        fault("kavu did not connect again to the rig server within 10 s");
      }
    } else {
      fault("kavu did not start on the rig server");
    }
    stopProgram(kavu.process, "kavu");
  } catch (const std::runtime_error& error) {
    fault(error.what());
  }
  if (!host_->storeSetting("Com", "Link", "") || !startKavu(kavu)) {
    fault("kavu did not start on its port again");
  }
  latencyRows("11. request -> the server has the PTT command, against kavu's port", viaServer,
              serial, {1.2, 1.5});
  addRow({"11. reconnect after the server's return (ms)",
          reconnectMs ? fixed(*reconnectMs, 0) : "-", "", "", "<= 1000", ""},
         reconnectMs ? std::optional<bool>(*reconnectMs <= 1000) : std::nullopt);
}

}  // namespace kavu::bench
