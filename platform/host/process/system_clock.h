// The system's clocks as the machine reads them: CLOCK_MONOTONIC, and local
// time by the time zone.
#pragma once

#include "platform/pc/clock.h"

namespace host {

class SystemClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override;
  pc::LocalTime localTime() const override;
};

}  // namespace host
