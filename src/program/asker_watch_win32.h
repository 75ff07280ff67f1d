#pragma once
// The program that asks kavu to step aside from its port (port_handover.h), checked and watched:
// it must run in kavu's session under kavu's user, as window messages from kavu's own desktop do.

#include <windows.h>

#include "app/port_handover.h"
#include "win32/unique_handle_win32.h"

namespace kavu {

class ProcessAskerWatch final : public AskerWatch {
 public:
  bool watch(std::uint32_t processId) override;
  bool running() override;
  void stop() override { process_.reset(); }

 private:
  win32::UniqueHandle process_;
};

}  // namespace kavu
