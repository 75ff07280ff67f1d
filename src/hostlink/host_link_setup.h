#pragma once
// What the rest of the program sees of the host link: the two set-up steps that start-up runs in
// its order, and the main window's operation that the host's message reaches.

#include <cstdint>

namespace kavu {

class HostLinkSetup {
 public:
  virtual ~HostLinkSetup() = default;
  [[nodiscard]] virtual bool registerHostMessage() = 0;
  [[nodiscard]] virtual bool installWindowProc() = 0;
};

// The main window, as the host's message finds it.
class PttTarget {
 public:
  virtual void ptt(const std::int32_t& command, const std::int32_t& state) = 0;

 protected:
  ~PttTarget() = default;
};

}  // namespace kavu
