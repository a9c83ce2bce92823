// The time as the emulated PC gets it from the world outside.
#pragma once

#include <cstdint>

namespace pc {

// Local time of day as DOS reports it.
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int weekday = 2;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a clock that never goes back; the origin is arbitrary.
  virtual int64_t monotonicMicros() const = 0;
  virtual LocalTime localTime() const = 0;
};

}  // namespace pc
