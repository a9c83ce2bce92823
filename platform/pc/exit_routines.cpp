// The program's end: its exit routines, then DOS's terminate.
#include "platform/pc/machine.h"

#include <cstdlib>

namespace pc {

void Machine::atExit(std::function<void()> routine) { exitRoutines_.push_back(std::move(routine)); }

void Machine::exitProgram(int code) {
  while (!exitRoutines_.empty()) {
    auto routine = std::move(exitRoutines_.back());
    exitRoutines_.pop_back();
    routine();
  }
  Registers r;
  r.ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF));
  callInterrupt(0x21, r);
  // A hook that swallowed the call must not keep the program alive.
  terminateNow(code);
}

void Machine::terminateNow(int code) {
  lastExitCode_ = code;
  redrawConsole(true);
  host_.terminate(code);
  std::abort();  // a host's terminate never returns
}

}  // namespace pc
