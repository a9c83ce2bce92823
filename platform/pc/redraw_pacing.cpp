// The console's redraws, at most about 60 a second.
#include "platform/pc/machine.h"

namespace pc {

void Machine::redrawConsole(bool force) {
  if (!videoChanged_ && !force) return;
  int64_t now = host_.clock().monotonicMicros();
  if (!force && now - lastRedrawMicros_ < REDRAW_INTERVAL_MICROS) return;
  if (Console* c = host_.console()) {
    consoleStarted_ = true;
    c->render(textScreen());
  }
  lastRedrawMicros_ = now;
  videoChanged_ = false;
}

Result Machine::startConsole() {
  Result started = host_.startConsole();
  if (!started) return started;
  if (host_.console()) consoleStarted_ = true;
  return {};
}

}  // namespace pc
