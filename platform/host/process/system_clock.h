// The system's clocks as the machine reads them: CLOCK_MONOTONIC, and local
// time by the time zone.
#pragma once

#include <time.h>

#include "platform/pc/clock.h"

namespace host {

class SystemClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override;
  pc::LocalTime localTime() const override;
  // The local time of a moment of the real-time clock.
  pc::LocalTime localTimeAt(const timespec& moment) const;

 private:
  // The broken-down time changes once a second, and the door reads the time
  // several times a key: the time zone conversion runs once per second asked
  // for, which gives the same fields (offsets change on whole seconds).
  mutable bool cacheValid_ = false;
  mutable time_t cachedSecond_ = 0;
  mutable pc::LocalTime cached_;
};

}  // namespace host
