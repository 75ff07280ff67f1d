#include "app/host_requests.h"

namespace kavu {
namespace {

bool isTransmitRequest(std::int32_t command, std::int32_t state) {
  return command == 0 && (state == 0 || state == 1);
}

}  // namespace

void HostRequests::ptt(const std::int32_t& command, const std::int32_t& state) {
  if (!isTransmitRequest(command, state)) {
    form_.ptt(command, state);
    return;
  }
  last_ = {last_.number + 1, FrameKind::None, false, RequestAnswer::None};
  inRequest_ = true;
  struct EndOfRequest {
    bool& inRequest;
    ~EndOfRequest() { inRequest = false; }
  } end{inRequest_};
  form_.ptt(command, state);
}

void HostRequests::frameTried(const LastFrame& frame, bool answerAwaited) {
  if (inRequest_) {
    last_.frame = frame.kind;
    last_.written = frame.written;
    last_.answer = frame.written && answerAwaited ? RequestAnswer::Awaited : RequestAnswer::None;
  } else if (last_.answer == RequestAnswer::Awaited && frame.written) {
    // The radio answers the newest command: whatever comes now belongs to that one.
    last_.answer = RequestAnswer::Overtaken;
  }
}

void HostRequests::frameAnswered(RadioAnswer answer) {
  if (last_.answer != RequestAnswer::Awaited) return;
  switch (answer) {
    case RadioAnswer::Accepted:
      last_.answer = RequestAnswer::Accepted;
      break;
    case RadioAnswer::Refused:
      last_.answer = RequestAnswer::Refused;
      break;
    case RadioAnswer::Missing:
    case RadioAnswer::None:
      last_.answer = RequestAnswer::Missing;
      break;
  }
}

}  // namespace kavu
