#include "app/link_watch.h"

#include <utility>

namespace kavu {

void LinkWatch::watch(bool working, link::LinkProblem kind, std::string problem) {
  FrameObserver* frames = frames_;
  if (awaited_ && frames) frames->frameAnswered(RadioAnswer::Missing);
  *this = LinkWatch{};
  frames_ = frames;
  working_ = working;
  problemKind_ = kind;
  problem_ = std::move(problem);
}

void LinkWatch::commandTried(bool transmit, bool sent) {
  ++framesTried_;
  lastFrame_ = {transmit ? FrameKind::Transmit : FrameKind::Receive, sent, 0};
  awaited_ = sent;
  lastAnswer_ = RadioAnswer::None;  // the answer told is the last command's
  if (frames_) frames_->frameTried(lastFrame_, sent);
}

// The awaited answer came, or none can come any more (nullopt: the connection went, and the
// answer shown stays as it was).
void LinkWatch::answerEnded(std::optional<RadioAnswer> answer) {
  const bool wasAwaited = std::exchange(awaited_, false);
  if (answer) lastAnswer_ = *answer;
  if (wasAwaited && frames_) frames_->frameAnswered(answer.value_or(RadioAnswer::Missing));
}

bool LinkWatch::heard(const link::LinkEvent& event) {
  using Kind = link::LinkEvent::Kind;
  switch (event.kind) {
    case Kind::Working:
      working_ = true;
      problemKind_ = link::LinkProblem::None;
      problem_.clear();
      return true;
    case Kind::NotWorking:
      working_ = false;
      problemKind_ = event.problem;
      problem_ = event.words;
      answerEnded(std::nullopt);
      return true;
    case Kind::NoAnswer:
      answerEnded(RadioAnswer::Missing);
      return true;
    case Kind::Answer:
      // An answer to an earlier command than the last one says nothing of the last.
      if (event.answer.transmit != (lastFrame_.kind == FrameKind::Transmit)) return false;
      refusal_ = event.answer.words;
      answerEnded(event.answer.done ? RadioAnswer::Accepted : RadioAnswer::Refused);
      return true;
  }
  return false;
}

}  // namespace kavu
