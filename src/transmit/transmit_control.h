#pragma once
// `ptt`: the one operation that keys and unkeys the radio and lets the host close the program.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "settings/settings_store.h"
#include "transmit/indicator.h"
#include "transmit/radio_answer.h"
#include "transmit/transmit_link.h"

namespace kavu {

// Host commands (wParam) and transmit states (lParam).
inline constexpr std::int32_t kCommandSetTransmitState = 0;
inline constexpr std::int32_t kCommandExit = 1;
inline constexpr std::int32_t kStateReceive = 0;
inline constexpr std::int32_t kStateTransmit = 1;

// Asks the main window to close; the window decides when (never while a caller below it still
// needs the window).
class CloseRequest {
 public:
  virtual ~CloseRequest() = default;
  virtual void requestClose() = 0;
};

// A radio kavu keyed and has not yet switched back to receive.
struct KeyedRadio {
  TransmitTarget target;
  bool receiveOwed = false;  // the last wish for it is receive, and that has not gone out yet
  int refusals = 0;          // how often it answered NG to the receive command since it was keyed
  bool keyRefused = false;   // it answered NG to the transmit command: it never went on the air
};

// How often a radio that answers NG to the receive command is sent it again by itself (while the
// window waits to close, as often as the close waits).
inline constexpr int kRefusedReceiveRetries = 3;

class TransmitControl {
 public:
  TransmitControl(SettingsStore& store, TransmitLink& link, Indicator& indicator,
                  CloseRequest& close)
      : store_(store), link_(link), indicator_(indicator), close_(close) {}

  // Reloads `radioAddress` from the store, then: (0,0) switches to receive and shows green, (0,1)
  // sends the transmit command to the radio the store and the link name now and shows red, (1,any)
  // asks the window to close; every other pair does nothing. A transmit command needs an address
  // that fits a byte and a link with a route. A receive goes to every radio kavu keyed, where it
  // was keyed (route and address as the transmit command went out), whatever the store or the link
  // say now; only while none is keyed does it go where they say. A command the link does not carry
  // out leaves the indicator as it was.
  void ptt(const std::int32_t& command, const std::int32_t& state);

  // The link is about to lead to `route` (nullopt: to none the core can use), or the stored radio
  // address to change to `address` (nullopt: to no address): every keyed radio the change leads
  // away from is switched to receive first, while the link still leads to it, so that no radio is
  // left on the air unknown and the indicator tells the truth after the change. A receive that
  // does not go out is owed, and goes to the radio where it was keyed.
  void releaseBeforeRouteChange(const std::optional<Route>& route);
  void releaseBeforeRadioChange(std::optional<std::int16_t> address);

  // Unkeys every keyed radio before the window goes, and keys none from now on. True when none is
  // left keyed; otherwise the receives that did not go out are owed.
  [[nodiscard]] bool releaseBeforeClose();

  // A receive is owed while a keyed radio's last wish is receive and the command has not gone out
  // (the link failed it, the device went away) or the radio refused it (up to
  // kRefusedReceiveRetries). A later transmit request to the same radio cancels its debt: the last
  // wish for it is transmit.
  [[nodiscard]] bool receiveOwed() const;
  // Sends every owed receive once more; the indicator turns green once no radio is keyed. Does
  // nothing while nothing is owed. The only commands kavu ever sends without a request.
  void retryOwedReceive();
  // Called whenever receiveOwed() changes.
  std::function<void()> onReceiveOwedChange;

  // The radio at `radio` on the link's current route answered its last transmit command
  // (`toTransmit`: the transmit command; else the receive command), or no answer can come any
  // more (Missing). NG to a receive command means it may still be on the air: it counts as keyed
  // again, and the receive is owed once more; an NG that comes after Missing still counts.
  void radioAnswered(std::uint8_t radio, bool toTransmit, RadioAnswer answer);

  // The receive sent last to a keyed radio waits for its answer: it went out on the link's own
  // route to a radio that answers (a rig server, or a radio's own address: none answers the
  // broadcast address, and an answer on a route the port has left is not heard), and neither the
  // answer nor Missing has come since. How long that answer may take after the command; nullopt
  // while none is awaited.
  [[nodiscard]] std::optional<std::uint32_t> receiveAnswerDueWithinMs() const;
  // The radio that answer is awaited from.
  [[nodiscard]] std::optional<TransmitTarget> receiveAnswerAwaitedFrom() const;
  // The time for that answer is up: it is awaited no more (a late NG still counts).
  void receiveAnswerOverdue() { releasedAnswerAwaited_ = false; }

  // The radios kavu keyed that have not gone back to receive, in the order they were keyed.
  [[nodiscard]] const std::vector<KeyedRadio>& keyedRadios() const { return keyed_; }

  std::int16_t radioAddress = 0;
  std::int16_t controllerAddress = 0;

 private:
  [[nodiscard]] bool reloadRadioAddress();
  // Where the store and the link lead now, if they lead anywhere.
  [[nodiscard]] std::optional<TransmitTarget> currentTarget(bool addressRead);
  void transmit(bool addressRead);
  void receive(bool addressRead);
  // Sends the receive to every keyed radio that `leaving` picks (they owe it from now on).
  template <typename Leaving>
  void releaseWhere(Leaving leaving);
  void releaseAll();
  void sendOwed();
  // Sends every owed receive the link takes; whether any went.
  [[nodiscard]] bool sendOwedReceives();
  [[nodiscard]] bool answerHeardFrom(const KeyedRadio& keyed) const;
  [[nodiscard]] bool sent(const TransmitTarget& target, bool transmitting);
  void showState();
  // Runs `change` and tells onReceiveOwedChange when it changed receiveOwed().
  template <typename Change>
  void changingDebts(Change change);

  SettingsStore& store_;
  TransmitLink& link_;
  Indicator& indicator_;
  CloseRequest& close_;
  std::vector<KeyedRadio> keyed_;
  // The radio last switched to receive, until its answer: NG brings it back among the keyed.
  std::optional<KeyedRadio> released_;
  bool releasedAnswerAwaited_ = false;  // its answer can come and has not (see above)
  bool closing_ = false;
};

}  // namespace kavu
