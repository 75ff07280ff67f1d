#pragma once
// The ports of kavu-probe on the Win32 communications API: \\.\COMn opened exclusively, as any
// program that uses a port opens it, so a port that another program holds is refused ("in use").

#include "probe_line.h"

namespace kavu::probe {

class Win32LineOpener final : public LineOpener {
 public:
  [[nodiscard]] OpenResult open(int comPort) override;
};

}  // namespace kavu::probe
