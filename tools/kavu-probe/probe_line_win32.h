#pragma once
// The ports of kavu-probe on the Win32 communications API: \\.\COMn opened exclusively, as any
// program that uses a port opens it, so a port that another program holds is refused ("in use").
// A port that kavu announces as held is left alone before it is opened (under Wine the open alone
// would not refuse it).

#include "probe_line.h"

namespace kavu::probe {

class Win32LineOpener final : public LineOpener {
 public:
  [[nodiscard]] OpenResult open(int comPort) override;
};

}  // namespace kavu::probe
