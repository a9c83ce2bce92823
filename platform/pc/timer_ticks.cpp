// The timer's ticks, counted from the host's clock.
#include "platform/pc/machine.h"

#include <algorithm>

namespace pc {

namespace {

constexpr int64_t MAX_TICKS_AT_ONCE = 65'536;       // an hour: a stopped process catching up

}  // namespace

void Machine::pumpTimer() {
  int64_t now = host_.clock().monotonicMicros();
  int64_t elapsed = now - lastTickMicros_;
  if (elapsed <= 0) return;
  // Ticks are counted exactly in timer-input cycles so none is lost to rounding.
  __int128 cycles = static_cast<__int128>(elapsed) * PIT_HZ_NUMERATOR + tickRemainder_;
  __int128 perTick = static_cast<__int128>(TICK_DIVISOR) * 1'000'000;
  int64_t ticks = static_cast<int64_t>(cycles / perTick);
  tickRemainder_ = static_cast<int64_t>(cycles % perTick);
  lastTickMicros_ = now;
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
