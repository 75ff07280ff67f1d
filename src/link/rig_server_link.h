#pragma once
// A rig server as the program keys through it: a connection kept open to the server, and the PTT
// wishes handed to it. The adapter connects, reconnects and reads on a thread of its own; the
// window's thread only hands over a wish (never waiting for the network) and takes the events.
//
// The link keeps the safety rule of the port itself: while the last wish was receive and the
// server has not confirmed it, the unkey is owed, and every new connection sends it first; a
// later transmit wish cancels it. Nothing else is ever sent without a wish.

#include <optional>
#include <string>
#include <vector>

#include "link/link_choice.h"
#include "link/server_session.h"

namespace kavu::link {

// Why a server's link does not work, as a kind the status can carry.
enum class LinkProblem {
  None,
  Connecting,      // not connected yet
  NotThere,        // refused, or the host name does not resolve
  NoAnswer,        // connected, and the server did not answer in time
  Closed,          // the server closed the connection
  NotItsProtocol,  // what the server sent is not its protocol
  Failed,          // anything else
};

struct LinkEvent {
  enum class Kind {
    Working,     // connected, and the server takes commands
    NotWorking,  // no connection (any more); `words` say why
    Answer,      // the server's answer to a command (`answer`)
    NoAnswer,    // a command had no answer in time; the connection is dropped
  };
  Kind kind = Kind::NotWorking;
  std::string words;
  ServerAnswer answer;
  LinkProblem problem = LinkProblem::None;  // NotWorking: its kind
};

class RigServerLink {
 public:
  virtual ~RigServerLink() = default;
  [[nodiscard]] virtual const ServerAddress& server() const = 0;
  // Hands the PTT wish to the open connection without waiting; it goes out at once, or as soon
  // as the server has answered what it still owes (flrig takes one request at a time). False
  // when no connection is open: nothing was sent (a receive wish is then owed, see above).
  [[nodiscard]] virtual bool send(bool transmit) = 0;
  // Whether a connection is open and takes commands; why not, in words, when it is not.
  [[nodiscard]] virtual bool working() const = 0;
  [[nodiscard]] virtual std::string whyNotWorking() const = 0;
  [[nodiscard]] virtual LinkProblem problem() const = 0;
  // Nothing is owed to the server and nothing awaits its answer: the link may go without
  // leaving a radio keyed.
  [[nodiscard]] virtual bool settled() const = 0;
  // What happened since the last call, in order. On the window's thread, after the wake-up the
  // adapter was given.
  [[nodiscard]] virtual std::vector<LinkEvent> takeEvents() = 0;
};

}  // namespace kavu::link
