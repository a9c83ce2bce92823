// The console's redraws, at most about 60 a second.
#include "platform/pc/machine.h"

namespace pc {

void Machine::redrawConsole(bool force) {
  if (!videoChanged_ && !force) return;
  const int64_t now = host_.clock().monotonicMicros();
  if (!force && now - lastRedrawMicros_ < REDRAW_INTERVAL_MICROS) return;
  drawConsole(now);
}

void Machine::redrawConsoleAt(int64_t now) {
  if (!videoChanged_) return;
  // With no console there is nobody to draw for; the first one to come
  // gets the whole screen at its first pass.
  if (host_.console() == nullptr) {
    videoChanged_ = false;
    return;
  }
  if (now - lastRedrawMicros_ < REDRAW_INTERVAL_MICROS) return;
  drawConsole(now);
}

void Machine::drawConsole(int64_t now) {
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
