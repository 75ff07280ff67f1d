#pragma once
// Work that a host request brings about but whose outcome its sender does not wait for (arming
// the timer that notices a radio's missing answer, say). While the host's message is handled the
// work waits until the sender has its result; at any other time it runs at once. Everything here
// runs on the window's thread.

#include <functional>
#include <utility>
#include <vector>

namespace kavu {

class AfterReply {
 public:
  // Runs `work` now, or once the sender of the host message being handled has been answered.
  // Work that cannot be kept for later runs now: it is never lost.
  void run(std::function<void()> work) {
    if (depth_ == 0) {
      work();
      return;
    }
    try {
      waiting_.push_back(std::move(work));
    } catch (...) {
      work();
    }
  }

  // A host message is being handled from here...
  void requestBegins() { ++depth_; }

  // ...to here, once its sender has had its result: what waited runs, in the order it came. A
  // message handled inside another one leaves its work to the outer one.
  void requestAnswered() {
    if (depth_ > 0) --depth_;
    if (depth_ > 0) return;
    while (!waiting_.empty()) {
      std::vector<std::function<void()>> due;
      due.swap(waiting_);
      for (auto& work : due) runGuarded(work);
    }
  }

  [[nodiscard]] bool waiting() const { return !waiting_.empty(); }

 private:
  // One failing piece of work does not keep the others from running.
  static void runGuarded(const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
    }
  }

  int depth_ = 0;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace kavu
