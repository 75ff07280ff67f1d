#pragma once
// The ports of kavu-probe on the Win32 communications API: \\.\COMn opened exclusively, as any
// program that uses a port opens it, so a port that another program holds is refused ("in use").
// A device that kavu announces as held (port_claim_win32.h), under this COM name or another, is
// closed again before anything on its line is set: under Wine the open alone would not refuse it.

#include "probe_line.h"

namespace kavu::probe {

class Win32LineOpener final : public LineOpener {
 public:
  [[nodiscard]] OpenResult open(int comPort) override;
};

}  // namespace kavu::probe
