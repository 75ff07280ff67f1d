#pragma once
// The chosen rig server as the icon and the status see it, as WatchedPort is the COM port's
// watch: whether the server takes commands and why not, the last PTT command handed to it, and
// the server's answer (OK, a refusal, or none in time).

#include <cstdint>
#include <optional>
#include <string>

#include "app/watched_port.h"
#include "link/rig_server_link.h"
#include "transmit/radio_answer.h"

namespace kavu {

class LinkWatch {
 public:
  [[nodiscard]] bool working() const { return working_; }
  // Why not, in the link's words ("nothing listens at 127.0.0.1:4532 (connection refused)").
  [[nodiscard]] const std::string& problem() const { return problem_; }
  [[nodiscard]] link::LinkProblem problemKind() const { return problemKind_; }
  [[nodiscard]] RadioAnswer lastAnswer() const { return lastAnswer_; }
  // The server's words with its last refusal.
  [[nodiscard]] const std::string& refusal() const { return refusal_; }
  [[nodiscard]] bool answerAwaited() const { return awaited_; }
  [[nodiscard]] LastFrame lastFrame() const { return lastFrame_; }
  [[nodiscard]] std::uint32_t framesTried() const { return framesTried_; }

  // Told of every PTT command and of the server's answer to it, as the port tells of its frames.
  void observeFrames(FrameObserver* observer) { frames_ = observer; }

  // A server was chosen: nothing is known of it yet but what its link says now.
  void watch(bool working, link::LinkProblem kind, std::string problem);
  // A PTT command was handed to the link (`sent`) or could not be.
  void commandTried(bool transmit, bool sent);
  // True when what the icon shows may have changed.
  bool heard(const link::LinkEvent& event);

 private:
  bool working_ = false;
  std::string problem_;
  link::LinkProblem problemKind_ = link::LinkProblem::Connecting;
  RadioAnswer lastAnswer_ = RadioAnswer::None;
  std::string refusal_;
  bool awaited_ = false;
  LastFrame lastFrame_;
  void answerEnded(std::optional<RadioAnswer> answer);

  std::uint32_t framesTried_ = 0;
  FrameObserver* frames_ = nullptr;
};

}  // namespace kavu
