// Figure 2: kavu against Hamlib's rigctld, every radio echoing and answering.

#include "driver/benchmark.h"

#include <stdexcept>

#include "wine/wine_paths.h"

namespace kavu::bench {

bool Benchmark::timeRigctldRequest(Rigctld& rig, RadioEnd& end, bool transmit, Timings& into) {
  const std::size_t first = end.frameCount();
  const Nanoseconds sent = driverNow();
  if (!rig.send(transmit ? "T 1" : "T 0")) {
    fault("rigctld: the connection is gone");
    return false;
  }
  const std::optional<Arrival> arrival =
      end.waitForFrameLike(first, transmitFrame(kRadioAddress, transmit), kFrameTime);
  const std::optional<std::string> reply = rig.readLine(10s);
  const Nanoseconds replied = driverNow();
  if (!arrival || reply != "RPRT 0") {
    fault("rigctld: \"T " + std::string(transmit ? "1" : "0") + "\" " +
          (arrival ? "answered " + reply.value_or("nothing") : "brought no frame"));
    return false;
  }
  into.toWire.push_back(microseconds(arrival->at - sent));
  into.roundTrip.push_back(microseconds(replied - sent));
  return true;
}

// Figure 2: rigctld's "T 1" against kavu's transmit request, all radios echoing and answering FB.
// Between two of kavu's requests the machine goes quiet for several milliseconds, and a request
// that finds it so waits longer for the processor in every program alike; the full-duty keyer,
// whose radio echoes and answers as kavu's does, takes its turn in the same loop, so that the
// tail of kavu's own work at the echo and the answer shows against it.
void Benchmark::figureAgainstRigctld(Subject& kavu, Subject& full) {
  if (!Rigctld::available()) {
    addRow({"2. rigctld \"T 1\" -> frame", "", "rigctld is not installed", "", "", ""},
           std::nullopt);
    return;
  }
  progress("2: " + std::to_string(plan_.rigRequests) +
           " requests each to kavu, the full-duty keyer and rigctld");
  PtyRadio line;
  RadioEnd end(line, kRadioAddress);
  end.setAnswering(true);
  kavu.end.setAnswering(true);
  full.end.setAnswering(true);
  const fs::path device =
      winetest::winePrefix() / "kavu-ports" / ("com" + std::to_string(line.comPort()));
  try {
    Rigctld rig(device, kRadioAddress, fs::temp_directory_path() / "kavu-bench-rigctld.log");
    Timings oursOn, oursOff, fullOn, fullOff, rigOn, rigOff;
    for (int i = 0; i < plan_.rigRequests; ++i) {
      const bool transmit = i % 2 == 0;
      // The request right after rigctld's meets what rigctld still does after its answer: kavu
      // and the keyer take that place in turn, each for transmit and receive requests alike.
      const bool kavuFirst = (i / 2) % 2 == 0;
      for (const bool kavusTurn : {kavuFirst, !kavuFirst}) {
        if (kavusTurn) {
          (void)timeRequest(kavu, transmit, transmit ? oursOn : oursOff);
        } else {
          (void)timeRequest(full, transmit, transmit ? fullOn : fullOff);
        }
        std::this_thread::sleep_for(plan_.gap);
      }
      (void)timeRigctldRequest(rig, end, transmit, transmit ? rigOn : rigOff);
      std::this_thread::sleep_for(plan_.gap);
    }
    const Summary ours = summarize(oursOn.toWire);
    const Summary keyer = summarize(fullOn.toWire);
    const Summary theirs = summarize(rigOn.toWire);
    const Summary oursOffSummary = summarize(oursOff.toWire);
    const Summary theirsOff = summarize(rigOff.toWire);
    const Summary theirsBack = summarize(rigOn.roundTrip);
    details_.push_back("2. rigctld \"T 1\" -> \"RPRT 0\" p50 " + fixed(theirsBack.p50, 0) +
                       " us; \"T 0\" -> frame p50 " + fixed(theirsOff.p50, 0) +
                       " us, kavu off p50 " + fixed(oursOffSummary.p50, 1) +
                       " us; full-duty keyer on p50 " + fixed(keyer.p50, 1) + " p99 " +
                       fixed(keyer.p99, 1) + " us, off p50 " +
                       fixed(summarize(fullOff.toWire).p50, 1) + " us");
    if (ours.count > 0 && theirs.count > 0) {
      const std::string echoing = "2. transmit request -> frame, radio echoing, ";
      addRow({echoing + "p50 (us)", microsecondCell(ours.p50),
              "rigctld " + microsecondCell(theirs.p50),
              fixed(theirs.p50 / ours.p50, 2) + " (rigctld/kavu)", "", ""},
             std::nullopt);
      // Shown, not judged: rigctld's steady 3 ms are its own delays, and the tails are the quiet
      // machine's wake-ups as much as the programs' (see Method). kavu's tail is judged against
      // the full-duty keyer's below.
      addRow({echoing + "p99 (us)", microsecondCell(ours.p99),
              "rigctld " + microsecondCell(theirs.p99),
              fixed(theirs.p99 / ours.p99, 2) + " (rigctld/kavu)", "", ""},
             std::nullopt);
    }
    // Against the keyer both kinds of request count: twice the samples for the tail.
    auto both = [](const Timings& on, const Timings& off) {
      auto all = on.toWire;
      all.insert(all.end(), off.toWire.begin(), off.toWire.end());
      return summarize(all);
    };
    const Summary oursBoth = both(oursOn, oursOff);
    const Summary keyerBoth = both(fullOn, fullOff);
    const std::string againstKeyer =
        "2. request -> frame, radio echoing, against the full-duty keyer, ";
    ratioRow(againstKeyer + "p50 (us)", oursBoth.p50, keyerBoth.p50, "", std::nullopt, "keyer ");
    ratioRow(againstKeyer + "p99 (us)", oursBoth.p99, keyerBoth.p99, "<= 1.3", 1.3, "keyer ");
  } catch (const std::runtime_error& error) {
    fault(error.what());
  }
  kavu.end.setAnswering(false);
  full.end.setAnswering(false);
}

}  // namespace kavu::bench
