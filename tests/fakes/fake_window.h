#pragma once
#include "transmit/indicator.h"
#include "transmit/transmit_control.h"

namespace kavu::test {

struct FakeIndicator : Indicator {
  Colour colour = kReceiveGreen;
  Colour fillColour() const override { return colour; }
  void setFillColour(Colour c) override { colour = c; }
};

struct FakeCloseRequest : CloseRequest {
  int requests = 0;
  void requestClose() override { ++requests; }
};

}  // namespace kavu::test
