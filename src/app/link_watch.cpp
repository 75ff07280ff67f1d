#include "app/link_watch.h"

namespace kavu {

void LinkWatch::watch(bool working, link::LinkProblem kind, std::string problem) {
  *this = LinkWatch{};
  working_ = working;
  problemKind_ = kind;
  problem_ = std::move(problem);
}

void LinkWatch::commandTried(bool transmit, bool sent) {
  ++framesTried_;
  lastFrame_ = {transmit ? FrameKind::Transmit : FrameKind::Receive, sent, 0};
  awaited_ = sent;
  lastAnswer_ = RadioAnswer::None;  // the answer told is the last command's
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
      awaited_ = false;
      return true;
    case Kind::NoAnswer:
      awaited_ = false;
      lastAnswer_ = RadioAnswer::Missing;
      return true;
    case Kind::Answer:
      // An answer to an earlier command than the last one says nothing of the last.
      if (event.answer.transmit != (lastFrame_.kind == FrameKind::Transmit)) return false;
      awaited_ = false;
      lastAnswer_ = event.answer.done ? RadioAnswer::Accepted : RadioAnswer::Refused;
      refusal_ = event.answer.words;
      return true;
  }
  return false;
}

}  // namespace kavu
