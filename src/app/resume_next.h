#pragma once
// Resume-next error handling for start-up and the port reconfiguration procedures: a step that
// fails is abandoned where it failed, the failure is remembered, and the next step runs. Arming
// (construction) clears the record; a later successful step does not clear it.

#include <optional>

namespace kavu {

class ResumeNext {
 public:
  // A step returns false where it failed.
  template <typename Step>
  void step(Step&& run) {
    if (!run()) failed_ = true;
  }

  // A step that depends on a test: it runs when the test passed, and also when the test itself
  // failed (nullopt), which counts as a failure.
  template <typename Step>
  void stepIf(std::optional<bool> test, Step&& run) {
    if (!test) failed_ = true;
    if (!test || *test) step(run);
  }

  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

inline std::optional<bool> negated(std::optional<bool> test) {
  if (!test) return std::nullopt;
  return !*test;
}

}  // namespace kavu
