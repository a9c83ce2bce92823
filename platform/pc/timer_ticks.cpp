// The timer's ticks, counted from the host's clock.
#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdint>

namespace pc {

namespace {

constexpr int64_t MAX_TICKS_AT_ONCE = 65'536;       // an hour: a stopped process catching up

}  // namespace

void Machine::countTicks(int64_t now) {
  // The first microsecond whose count reaches the next tick.
  const auto nextTickAfterLastCount = [this] {
    return lastTickMicros_ + (PER_TICK - tickRemainder_ + PIT_HZ_NUMERATOR - 1) / PIT_HZ_NUMERATOR;
  };
  const int64_t elapsed = now - lastTickMicros_;
  if (elapsed <= 0) {
    nextTickMicros_ = nextTickAfterLastCount();
    return;
  }
  // The usual gap between two passes (well under a day) fits 64 bits, whose
  // division costs a fraction of a 128-bit one.
  constexpr int64_t NARROW_LIMIT = (INT64_MAX - PER_TICK) / PIT_HZ_NUMERATOR;
  int64_t ticks = 0;
  if (elapsed < NARROW_LIMIT) {
    const int64_t cycles = elapsed * PIT_HZ_NUMERATOR + tickRemainder_;
    ticks = cycles / PER_TICK;
    tickRemainder_ = cycles % PER_TICK;
  } else {
    const __int128 cycles = static_cast<__int128>(elapsed) * PIT_HZ_NUMERATOR + tickRemainder_;
    ticks = static_cast<int64_t>(std::min<__int128>(cycles / PER_TICK, INT64_MAX));
    tickRemainder_ = static_cast<int64_t>(cycles % PER_TICK);
  }
  lastTickMicros_ = now;
  nextTickMicros_ = nextTickAfterLastCount();
  ticks = std::min(ticks, MAX_TICKS_AT_ONCE);
  // A tick asked for has come; its handler asks again if it still has work.
  if (ticks > 0) tickRequested_ = false;
  // The timer output rises once a tick. It stays up while the tick waits
  // for interrupts to come on, so the tick is not withdrawn; ticks that pile
  // up meanwhile are one request, as on the PC.
  for (int64_t i = 0; i < ticks; ++i) {
    setIrqLine(0, false);
    setIrqLine(0, true);
  }
  if (ticks > 0 && !(pic_.request() & 0x01)) setIrqLine(0, false);
}

}  // namespace pc
