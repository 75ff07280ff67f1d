#pragma once
// The host's transmit requests, counted apart from the frames kavu writes of its own accord (a
// click on the indicator, an owed receive frame, the unkey at close), and what became of the last
// one: its frame, whether the port took it, and the radio's answer to that frame. A program that
// sent a request learns from the count whether the outcome it reads is its own.

#include <cstdint>

#include "app/watched_port.h"
#include "hostlink/host_link_setup.h"

namespace kavu {

// The radio's answer to one request's frame.
enum class RequestAnswer : std::uint8_t {
  None,       // none can come: no frame written, or one to the broadcast address 0
  Awaited,    // the frame is out and its time is not yet up
  Accepted,   // OK
  Refused,    // NG
  Missing,    // no answer in time (or the port closed, changed or lost its device first)
  Overtaken,  // another frame went out before the answer came
};

struct HostRequest {
  std::uint32_t number = 0;  // of the host's transmit requests handled so far; 0 before the first
  FrameKind frame = FrameKind::None;  // None: the request led to no frame (no usable address)
  bool written = false;
  RequestAnswer answer = RequestAnswer::None;

  friend bool operator==(const HostRequest&, const HostRequest&) = default;
};

// Stands between the host link and the form: each host request passes through on its way to
// `form`, and the watched port tells it of the frames and their answers.
class HostRequests final : public PttTarget, public FrameObserver {
 public:
  explicit HostRequests(PttTarget& form) : form_(form) {}

  void ptt(const std::int32_t& command, const std::int32_t& state) override;
  void frameTried(const LastFrame& frame, bool answerAwaited) override;
  void frameAnswered(RadioAnswer answer) override;

  // The last transmit request (command 0, state 0 or 1) of the host.
  [[nodiscard]] HostRequest last() const { return last_; }

 private:
  PttTarget& form_;
  bool inRequest_ = false;
  HostRequest last_;
};

}  // namespace kavu
