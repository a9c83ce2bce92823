// The console's redraws, at most about 60 a second.
#include "platform/pc/machine.h"

namespace pc {

void Machine::redrawConsole(bool force) {
  if (!videoChanged_ && !force) return;
  int64_t now = host_.clock().monotonicMicros();
  if (!force && now - lastRedrawMicros_ < REDRAW_INTERVAL_MICROS) return;
  if (Console* c = host_.console()) {
    consoleStarted_ = true;
    c->render(*this);
  }
  lastRedrawMicros_ = now;
  videoChanged_ = false;
}

bool Machine::startConsole(std::string& reason) {
  if (!host_.startConsole(reason)) return false;
  if (host_.console()) consoleStarted_ = true;
  return true;
}

}  // namespace pc
